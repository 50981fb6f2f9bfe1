// What the command line asks of the window, for the backend that opens it.
// The command line itself is read by parsecommandline (host.h), which also
// hands the program its own options.
#ifndef KORVEL_PLATFORM_COMMANDLINE_H
#define KORVEL_PLATFORM_COMMANDLINE_H

namespace korvel {

constexpr int kMaxScale = 8;

struct WindowOptions {
    bool fullscreen = false;
    int scale = 0;  // 1 ... kMaxScale, or 0: the largest that fits
};

const WindowOptions& windowOptions();

}  // namespace korvel

#endif

// What the command line asks of the window, for the backend that opens it.
#ifndef KORVEL_PLATFORM_OPTIONS_H
#define KORVEL_PLATFORM_OPTIONS_H

namespace korvel {

constexpr int kMaxScale = 8;

struct WindowOptions {
    bool fullscreen = false;
    int scale = 0;  // 1 ... kMaxScale, or 0: the largest that fits
};

const WindowOptions& windowOptions();

}  // namespace korvel

#endif

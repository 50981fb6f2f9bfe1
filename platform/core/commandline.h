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
    // A screensaver's hack draws into a window another client made: the
    // root window (or the one $XSCREENSAVER_WINDOW names), or one given by
    // its id; the program's own window otherwise.
    enum class Into { OwnWindow, Root, GivenWindow };
    Into into = Into::OwnWindow;
    unsigned long windowId = 0;  // Into::GivenWindow's
};

const WindowOptions& windowOptions();

// An X window's id as screensaver daemons write it, 0x and hexadecimal
// digits or decimal digits, into id; false for anything else.
bool parseWindowId(const char* text, unsigned long& id);

}  // namespace korvel

#endif

// The program as a screensaver's hack: the run drawn into a window that
// another client made (a screensaver daemon's, or the root window), through
// Xlib alone. Nothing of SDL's window, no keys, and nothing that holds the
// desktop's screensaver off: the daemon owns the window and its input, and
// ends the hack with a signal.
#ifndef KORVEL_PLATFORM_DESKTOP_HACK_H
#define KORVEL_PLATFORM_DESKTOP_HACK_H

#include <memory>

#include "backend.h"

namespace korvel {

// For a command line whose windowOptions().into is not the own window.
std::unique_ptr<Backend> makeHackBackend();

}  // namespace korvel

#endif

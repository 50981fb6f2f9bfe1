// Setting the process up for the window, apart from the window backend's
// event loop (startup.cpp says what it does before main, too).
#ifndef KORVEL_PLATFORM_DESKTOP_STARTUP_H
#define KORVEL_PLATFORM_DESKTOP_STARTUP_H

namespace korvel {

// One line on stderr for a window that cannot be had.
void reportNoWindow(const char* reason);

// Starts SDL's video subsystem as the window wants it; false, reported,
// when it cannot start.
bool startVideo();

}  // namespace korvel

#endif

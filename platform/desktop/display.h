// The window system under SDL, X11 or Wayland: what it reports when the
// display goes away, and what SDL cannot tell us.
#ifndef KORVEL_PLATFORM_DESKTOP_DISPLAY_H
#define KORVEL_PLATFORM_DESKTOP_DISPLAY_H

#include <SDL.h>

namespace korvel {

// Before SDL opens the connection: a lost connection ends the process at
// once with one line on stderr and status 1, never touching it again; an
// error the display reports for a request of ours is one line and status 1
// too, except those about a window that another client destroyed.
void watchDisplayErrors();

// Before SDL starts: what the Wayland compositor WAYLAND_DISPLAY names
// offers, if one listens there and answers in time. SDL 2.26 crashes on one
// without a seat.
enum class Compositor { Usable, Seatless, Absent, Silent };
Compositor probeCompositor();
// Once SDL is to use that compositor, until windowClosing(): its end ends
// the process through connectionLost(), whatever SDL is waiting on then.
void watchCompositor();

// One line on stderr and status 1, at once: the connection to the display
// is gone, and nothing may touch it again.
[[noreturn]] void connectionLost();

// From now on errors about this window, and its DestroyNotify, mean that
// another client destroyed it (X11); a Wayland connection is watched for
// its end.
void watchWindow(SDL_Window* window);
// After SDL took in events: ends the process through connectionLost() if
// the watched window's connection has failed, which SDL reports as a quit.
void checkConnection();
// The watched window was destroyed behind our back.
bool windowGone();
// The window is being torn down: whatever the display says about it, or
// about what went with it, is expected.
void windowClosing();

// The window cannot have something it needs to show the picture (memory,
// mostly): one line on stderr naming it, with SDL's reason, and status 1,
// rather than a window that stays black. Returns only when another client
// destroyed the window, which is a close and ends the program soon anyway.
void cannotGet(const char* what);

// A window manager runs on the window's display (true where that cannot be
// told, or on another window system).
bool windowManagerRuns(SDL_Window* window);
// Asks the window manager to turn the window's fullscreen state over,
// without waiting for it to happen (SDL waits up to 100 ms for the window
// to change); whatever the window's state meanwhile, two such asks cancel
// out. False where there is no X window to ask for.
bool toggleManagedFullscreen(SDL_Window* window);
// The window manager shows the window fullscreen.
bool managedFullscreen(SDL_Window* window);

// A 24- or 32-bit TrueColor visual of the window's X screen, for a screen
// whose own pixels SDL cannot write; 0 when it has none (or is no X screen).
unsigned long trueColourVisual(SDL_Window* window);

}  // namespace korvel

#endif

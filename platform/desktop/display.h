// The window system under SDL, X11 or Wayland: what it reports when the
// display goes away, and what SDL cannot tell us.
#ifndef KORVEL_PLATFORM_DESKTOP_DISPLAY_H
#define KORVEL_PLATFORM_DESKTOP_DISPLAY_H

#include <SDL.h>

namespace korvel {

// Before SDL opens the connection, each window system's watch on it (X11:
// a lost connection ends the process at once with one line on stderr and
// status 1, never touching it again; an error the display reports for a
// request of ours is one line and status 1 too, except those about a window
// that another client destroyed).
void watchDisplayErrors();

// The file descriptor of the X connection under the window, or -1 for any
// other window system (whose events only SDL's own wait may read).
int displayConnection(SDL_Window* window);

// A window system shows the window: false for SDL's drivers that show
// nothing (dummy, offscreen, evdev, whatever their name), whose windows
// have none behind them.
bool windowSystemBehind(SDL_Window* window);

// As soon as SDL's video runs, before there is a window, each window
// system's watch on it. X11: the notices that SDL has no use for stay out
// of its event queue (setting that up drops the events queued so far, so a
// close or a key that came with the window's mapping would be lost later).
// Wayland, when SDL uses the compositor probed before it started
// (wayland/compositor.h), until windowClosing(): its end ends the process
// through connectionLost(), whatever SDL is waiting on then.
void watchDisplay();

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

// On the window system SDL's video runs on, a window may get a frame that
// SDL does not measure, neither before it maps nor, on Wayland, after: X11
// yes until the window maps; Wayland where the compositor draws frames, or
// libdecor has a plugin to draw one (without one a window has none).
bool framesUnmeasured();

// A window manager runs on the window's display (true where that cannot be
// told, or on another window system).
bool windowManagerRuns(SDL_Window* window);
// Asks the window manager to turn the window's fullscreen state over,
// without waiting for it to happen (SDL waits up to 100 ms for the window
// to change); whatever the window's state meanwhile, two such asks cancel
// out. False where there is no X window to ask for.
bool toggleManagedFullscreen(SDL_Window* window);
// The window's state says fullscreen: as the window manager keeps it, or
// without one as markFullscreen left it (or as a manager that ended left it).
bool managedFullscreen(SDL_Window* window);
// Without a window manager: the window's state says fullscreen or not, as a
// manager's would, so that a manager that starts later takes the window
// over as it is.
void markFullscreen(SDL_Window* window, bool full);

// SDL 2.26 lifts its suspension of the X server's own screensaver only
// after a D-Bus inhibit of its own: without one (no session bus, or no
// screensaver service on it), the X server's saver stayed off for good after
// the first run. Lifted here, after SDL_EnableScreenSaver; once more than
// SDL asked for is no harm, the server counts no lower than none.
void resumeServerScreenSaver(SDL_Window* window);

// A 24- or 32-bit TrueColor visual of the window's X screen, for a screen
// whose own pixels SDL cannot write; 0 when it has none (or is no X screen).
unsigned long trueColourVisual(SDL_Window* window);

}  // namespace korvel

#endif

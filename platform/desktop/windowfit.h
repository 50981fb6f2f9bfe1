// How large a window to open and where, so that it and the window manager's
// frame around it lie on the desktop's usable area.
#ifndef KORVEL_PLATFORM_WINDOWFIT_H
#define KORVEL_PLATFORM_WINDOWFIT_H

#include <SDL_rect.h>

namespace korvel {

// The window manager's decorations around the window's client area.
struct Frame {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// Assumed until the window is mapped and its frame is known: at least as
// large as the usual desktops' title bars and borders.
constexpr Frame kFrameAllowance{40, 8, 8, 8};

// The largest whole multiple of the screen whose window with `frame` fits
// in `usable`, at most `wanted` when that is not 0; 1 when none fits.
int fittingScale(const SDL_Rect& usable, const Frame& frame, int wanted = 0);

// The client area's top-left corner that centres the framed window of
// w x h in `usable`; where it is too large, its frame's top-left corner
// stays on the area.
SDL_Point centredWindow(const SDL_Rect& usable, const Frame& frame, int w, int h);

// Whether the framed window of w x h at (x, y) lies wholly on `usable`.
bool frameInside(const SDL_Rect& usable, const Frame& frame, int x, int y, int w, int h);

}  // namespace korvel

#endif

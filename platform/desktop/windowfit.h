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

// The largest whole multiple of the screen that fits in `usable`, at most
// `wanted` when that is not 0; 1 when none fits. The whole frame must fit
// the height, so the title bar stays on; the width counts the client area
// alone, since side borders a pixel or two wide may leave the edges (which
// gives 2x on a 1280 x 1024 monitor).
int fittingScale(const SDL_Rect& usable, const Frame& frame, int wanted = 0);

// The client area's top-left corner that centres the framed window of
// w x h in `usable`: the frame where it fits the width, else the client
// area; where the client area is too wide, or the frame too high, the
// frame's left or top edge stays on the area.
SDL_Point centredWindow(const SDL_Rect& usable, const Frame& frame, int w, int h);

// Whether the framed window of w x h at (x, y) lies on `usable` as the fit
// counts it: the frame's whole height, and its whole width where that fits,
// else the client area's.
bool frameInside(const SDL_Rect& usable, const Frame& frame, int x, int y, int w, int h);

}  // namespace korvel

#endif

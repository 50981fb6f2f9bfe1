#include "windowfit.h"

#include <algorithm>

#include "commandline.h"
#include "screen.h"

namespace korvel {

namespace {

// The extent along one axis that must lie on the area: the client area
// and the borders on both sides of it.
struct Span {
    int before, size, after;
};

// Across, side borders too wide for the area may leave it, as long as the
// client area fits.
Span across(const Frame& frame, int w, int room) {
    if (w + frame.left + frame.right > room && w <= room) return {0, w, 0};
    return {frame.left, w, frame.right};
}

Span down(const Frame& frame, int h) { return {frame.top, h, frame.bottom}; }

// Where the span starts on an axis of `room` from `origin`: centred, or
// from the origin when too large.
int centred(int origin, int room, const Span& s) {
    return origin + std::max(0, (room - s.before - s.size - s.after) / 2) + s.before;
}

bool inside(int origin, int room, int at, const Span& s) {
    return at - s.before >= origin && at + s.size + s.after <= origin + room;
}

}  // namespace

int fittingScale(const SDL_Rect& usable, const Frame& frame, int wanted) {
    const int room = std::min(usable.w / kScreenWidth, (usable.h - frame.top - frame.bottom) / kScreenHeight);
    const int most = wanted > 0 ? wanted : kMaxScale;
    return std::max(1, std::min(room, most));
}

SDL_Point centredWindow(const SDL_Rect& usable, const Frame& frame, int w, int h) {
    return {centred(usable.x, usable.w, across(frame, w, usable.w)), centred(usable.y, usable.h, down(frame, h))};
}

bool frameInside(const SDL_Rect& usable, const Frame& frame, int x, int y, int w, int h) {
    return inside(usable.x, usable.w, x, across(frame, w, usable.w)) && inside(usable.y, usable.h, y, down(frame, h));
}

}  // namespace korvel

#include "windowfit.h"

#include <algorithm>

#include "options.h"
#include "screen.h"

namespace korvel {

int fittingScale(const SDL_Rect& usable, const Frame& frame, int wanted) {
    const int room = std::min((usable.w - frame.left - frame.right) / kScreenWidth,
                              (usable.h - frame.top - frame.bottom) / kScreenHeight);
    const int most = wanted > 0 ? wanted : kMaxScale;
    return std::max(1, std::min(room, most));
}

SDL_Point centredWindow(const SDL_Rect& usable, const Frame& frame, int w, int h) {
    const int outerW = w + frame.left + frame.right;
    const int outerH = h + frame.top + frame.bottom;
    return {usable.x + std::max(0, (usable.w - outerW) / 2) + frame.left,
            usable.y + std::max(0, (usable.h - outerH) / 2) + frame.top};
}

bool frameInside(const SDL_Rect& usable, const Frame& frame, int x, int y, int w, int h) {
    return x - frame.left >= usable.x && y - frame.top >= usable.y && x + w + frame.right <= usable.x + usable.w &&
           y + h + frame.bottom <= usable.y + usable.h;
}

}  // namespace korvel

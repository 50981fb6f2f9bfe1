/*
 * Works out picture sizes by integer division, the tighter of width and height setting the scale.
 */
#include "presenter.h"

#include <algorithm>

namespace korvel {

SDL_Rect fitScreen(int w, int h, int most) {
    int scale = std::min(w / kScreenWidth, h / kScreenHeight);
    if (most > 0) scale = std::min(scale, most);
    int fitW = kScreenWidth * scale;
    int fitH = kScreenHeight * scale;
    if (scale < 1) {
        // Smaller than the screen itself (a tiny display): keep 4:3.
        if (w * 3 <= h * 4) {
            // Width is the tighter side: 600 x 480 gives 600 x 450, 15 rows down.
            fitW = w;
            fitH = w * 3 / 4;
        } else {
            fitH = h;
            fitW = h * 4 / 3;
        }
    }
    return {(w - fitW) / 2, (h - fitH) / 2, fitW, fitH};
}

int largestShownScale() {
    // Stays 1 when SDL reports no displays, a bounds query fails or each display is smaller.
    int largest = 1;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) == 0) {
            largest = std::max(largest, std::min(bounds.w / kScreenWidth, bounds.h / kScreenHeight));
        }
    }
    return largest;
}

}  // namespace korvel

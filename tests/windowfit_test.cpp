// The opening size and place of the window with its frame on the desktop.
#include "windowfit.h"

#include <gtest/gtest.h>

namespace {

using korvel::Frame;

constexpr Frame kNone{};
constexpr Frame kOpenbox{20, 1, 5, 1};

TEST(WindowFit, LargestScaleWhoseFrameFits) {
    struct Case {
        SDL_Rect usable;
        Frame frame;
        int wanted;
        int scale;
    };
    const Case cases[] = {
        {{0, 0, 1280, 960}, kNone, 0, 2},
        {{0, 0, 1280, 960}, kOpenbox, 0, 1},
        // Side borders may leave the screen, the title bar and bottom edge may not.
        {{0, 0, 1280, 1024}, kOpenbox, 0, 2},
        {{0, 0, 1280, 985}, kOpenbox, 0, 2},
        {{0, 0, 1279, 985}, kOpenbox, 0, 1},
        {{0, 0, 1282, 984}, kOpenbox, 0, 1},
        {{0, 0, 1920, 1080}, kOpenbox, 0, 2},
        {{0, 0, 2560, 1440}, kOpenbox, 0, 2},
        {{0, 0, 2560, 1440}, kNone, 0, 3},
        {{0, 0, 3840, 2160}, kOpenbox, 0, 4},
        {{0, 0, 640, 480}, kOpenbox, 0, 1},
        {{0, 0, 320, 200}, kNone, 0, 1},
        {{0, 0, 7680, 4320}, kNone, 0, 8},
        {{0, 32, 1920, 1048}, kOpenbox, 0, 2},
        {{0, 0, 1920, 1080}, kOpenbox, 1, 1},
        {{0, 0, 1920, 1080}, kOpenbox, 8, 2},
        {{0, 0, 3840, 2160}, kOpenbox, 3, 3},
        {{0, 0, 640, 480}, kOpenbox, 2, 1},
        {{0, 0, 1920, 1080}, korvel::kFrameAllowance, 0, 2},
        {{0, 0, 1280, 1024}, korvel::kFrameAllowance, 0, 2},
        {{0, 0, 1280, 960}, korvel::kFrameAllowance, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korvel::fittingScale(c.usable, c.frame, c.wanted), c.scale)
            << c.usable.w << "x" << c.usable.h << " frame top " << c.frame.top << " wanted " << c.wanted;
    }
}

TEST(WindowFit, CentredFrameStaysOnTheUsableArea) {
    struct Case {
        SDL_Rect usable;
        Frame frame;
        int w, h;
        SDL_Point at;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, kOpenbox, 1280, 960, {319 + 1, 47 + 20}},
        {{0, 0, 1280, 1024}, kNone, 1280, 960, {0, 32}},
        // The side borders off the edges, the client area centred.
        {{0, 0, 1280, 1024}, kOpenbox, 1280, 960, {0, 19 + 20}},
        {{100, 40, 1820, 1040}, kOpenbox, 640, 480, {100 + 589 + 1, 40 + 267 + 20}},
        // Too high: the title bar on the area's top; too wide: the left
        // border on its left.
        {{0, 0, 640, 480}, kOpenbox, 640, 480, {0, 20}},
        {{10, 30, 600, 400}, kOpenbox, 640, 480, {11, 50}},
    };
    for (const Case& c : cases) {
        const SDL_Point at = korvel::centredWindow(c.usable, c.frame, c.w, c.h);
        EXPECT_EQ(at.x, c.at.x) << c.usable.w << "x" << c.usable.h;
        EXPECT_EQ(at.y, c.at.y) << c.usable.w << "x" << c.usable.h;
        const bool fits = c.w <= c.usable.w && c.h + c.frame.top + c.frame.bottom <= c.usable.h;
        EXPECT_EQ(korvel::frameInside(c.usable, c.frame, at.x, at.y, c.w, c.h), fits);
    }
}

TEST(WindowFit, FrameInsideChecksEveryEdge) {
    struct Case {
        SDL_Rect usable;
        int x, y;
        bool inside;
    };
    // A 2x window in openbox's frame: 1282 x 985 outside.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 1, 20, true},
        {{0, 0, 1920, 1080}, 0, 20, false},
        {{0, 0, 1920, 1080}, 1, 19, false},
        {{0, 0, 1920, 1080}, 639, 20, true},
        {{0, 0, 1920, 1080}, 640, 20, false},
        {{0, 0, 1920, 1080}, 1, 115, true},
        {{0, 0, 1920, 1080}, 1, 116, false},
        {{0, 0, 1920, 1080}, 320, 60, true},
        // Too wide for the frame: the client area alone across.
        {{0, 0, 1280, 1024}, 0, 20, true},
        {{0, 0, 1280, 1024}, -1, 20, false},
        {{0, 0, 1280, 1024}, 1, 20, false},
        {{0, 0, 1280, 1024}, 0, 19, false},
        {{0, 0, 1280, 1024}, 0, 59, true},
        {{0, 0, 1280, 1024}, 0, 60, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korvel::frameInside(c.usable, kOpenbox, c.x, c.y, 1280, 960), c.inside)
            << c.usable.w << "x" << c.usable.h << " at " << c.x << "," << c.y;
    }
}

}  // namespace

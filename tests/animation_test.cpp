// The palette animation on the virtual clock: which indices are lit after
// every refresh, how a key ends it, and that the palette comes back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freshgraphics.h"
#include "graphics.h"
#include "headless.h"
#include "spiral.h"

namespace {

using korvel::headless::screen;

class AnimationTest : public FreshGraphics {
protected:
    void SetUp() override {
        FreshGraphics::SetUp();
        getpalette(&before);
    }
    // First index of the lit window of seven, or 0 when the palette holds
    // anything but seven consecutive lit and seven dark entries.
    static int LitStart() {
        const int lit = 63, dark = 0;
        int start = 0, count = 0;
        for (int i = 1; i <= 14; ++i) {
            const int v = screen().paletteEntry(i);
            if (v != lit && v != dark) return 0;
            if (v == lit) {
                ++count;
                const int prev = i == 1 ? 14 : i - 1;
                if (screen().paletteEntry(prev) != lit) start = i;
            }
        }
        return count == 7 ? start : 0;
    }
    palettetype before{};
};

TEST_F(AnimationTest, PreparationDarkensOneToSevenAndLightsEightToFourteen) {
    palettetype pal;
    PreparePalette(&pal);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pal.colors[i], before.colors[i]);
    EXPECT_EQ(LitStart(), 8);
    EXPECT_EQ(screen().paletteEntry(0), 0);
    EXPECT_EQ(screen().paletteEntry(15), 63);
}

struct Speed {
    short sweeps, steps;
    const char* name;
};

void PrintTo(const Speed& s, std::ostream* os) { *os << s.name; }

class AnimationSpeedTest : public AnimationTest, public ::testing::WithParamInterface<Speed> {};

// A frame is max(steps, 1) palette steps followed by max(sweeps, 1) refresh
// waits; the window of seven lit indices moves one index per step.
TEST_P(AnimationSpeedTest, LitWindowOverRefreshes) {
    const Speed sp = GetParam();
    const int perFrame = sp.steps > 0 ? sp.steps : 1;
    const int waitsPerFrame = sp.sweeps > 0 ? sp.sweeps : 1;
    // A key is noticed once per frame, so end on a frame boundary.
    const int refreshes = waitsPerFrame * (waitsPerFrame > 1 ? 3 : 20);
    std::vector<int> seen;
    korvel::headless::onTick([&](korvel::Nanos) {
        seen.push_back(LitStart());
        if (static_cast<int>(seen.size()) == refreshes) korvel::headless::typeKey(' ');
    });
    palettetype pal;
    PreparePalette(&pal);
    AnimatePalette(&pal, sp.steps, sp.sweeps);

    ASSERT_EQ(static_cast<int>(seen.size()), refreshes);
    for (int t = 1; t <= refreshes; ++t) {
        const int frame = (t - 1) / waitsPerFrame + 1;
        const int expected = (7 + frame * perFrame) % 14 + 1;
        ASSERT_EQ(seen[static_cast<std::size_t>(t - 1)], expected) << "refresh " << t;
    }
    EXPECT_NE(kbhit(), 0);  // the key that ended it stays unread
    EXPECT_EQ(getch(), ' ');
}

INSTANTIATE_TEST_SUITE_P(Speeds, AnimationSpeedTest,
                         ::testing::Values(Speed{1, 1, "defaults"}, Speed{99, 0, "slowest"}, Speed{0, 99, "fastest"},
                                           Speed{3, 0, "everyThirdRefresh"}, Speed{0, 5, "fivePerRefresh"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnimationTest, DefaultsTurnOnceAroundInFourteenRefreshes) {
    std::vector<int> seen;
    korvel::headless::onTick([&](korvel::Nanos) {
        seen.push_back(LitStart());
        if (seen.size() == 15) korvel::headless::typeKey('x');
    });
    palettetype pal;
    PreparePalette(&pal);
    AnimatePalette(&pal, 1, 1);
    EXPECT_EQ(seen[0], seen[14]);
    EXPECT_EQ(korvel::headless::now(), korvel::RefreshSchedule{}.refreshStart(15));
}

TEST_F(AnimationTest, KeyWaitingBeforehandEndsItAfterTheFirstSteps) {
    palettetype pal;
    PreparePalette(&pal);
    korvel::headless::typeKey('q');
    bool litWhileRunning = false;
    korvel::headless::onTick([&](korvel::Nanos) { litWhileRunning = true; });
    AnimatePalette(&pal, 1, 1);
    EXPECT_FALSE(litWhileRunning);
    EXPECT_EQ(korvel::headless::refreshWaits(), 0);
    EXPECT_EQ(getch(), 'q');
}

TEST_F(AnimationTest, PaletteAfterTheRunEqualsTheOneBefore) {
    // Start from a palette other than the default, all sixteen entries.
    for (int i = 0; i < 16; ++i) setpalette(i, (i * 5 + 3) & 63);
    getpalette(&before);
    int ticks = 0;
    korvel::headless::onTick([&](korvel::Nanos) {
        if (++ticks == 40) korvel::headless::typeKey(' ');
    });
    palettetype pal;
    PreparePalette(&pal);
    AnimatePalette(&pal, 1, 1);
    palettetype after;
    getpalette(&after);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after.colors[i], before.colors[i]) << i;
}

}  // namespace

// Settings at their extremes. Through the program, with typed keys, where the
// menu's clamps decide what a band becomes: the run must draw exactly the
// clamped bands, its animation must end at the next key, and the program must
// still quit with status 0. Through the renderer directly for the drawing's
// own extremes: only colours 1 to 14, only inside the band, no holes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "entry.h"
#include "graphics.h"
#include "headless.h"
#include "keyscript.h"
#include "spiral.h"

namespace {

using korvel::headless::screen;

const spirt kDefaults[3] = {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}};

// --- through the program ---

using namespace keyscript;

struct Scripted {
    const char* name;
    std::vector<Key> keys;     // before R
    std::vector<spirt> bands;  // the bands the run should draw
    int sweeps;                // refresh waits per frame after the clamps
    int keyAt;                 // the animation's refresh at which a key comes
    int ending;                // that key: Q quits from the animation, others go back to the menu
};

void PrintTo(const Scripted& r, std::ostream* os) { *os << r.name; }

// What the child saw, in memory shared with the test.
struct Seen {
    korvel::Pixels pixels;  // the screen at the animation's first refresh
    bool snapped;
    long ticksAfterKey;  // clock ticks after the ending key, before the menu is shown or the exit
    int menusAfterKey;
};

struct Outcome {
    int status = -1;
    Seen seen{};
};

Outcome RunProgram(const Scripted& r) {
    void* mem = mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return {};
    auto* seen = static_cast<Seen*>(mem);
    *seen = Seen{};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        korvel::headless::reset();
        std::vector<Key> script = r.keys;
        script.push_back(Menu('R'));
        std::size_t next = 0;
        bool running = false, keyGiven = false, menuShown = false;
        long ticks = 0;
        auto type = [](const Key& k) {
            return k.ext ? korvel::headless::typeExtended(k.code) : korvel::headless::typeKey(k.code);
        };
        korvel::headless::onIdle([&] {
            if (keyGiven) {
                ++seen->menusAfterKey;
                korvel::headless::typeKey('Q');
                return;
            }
            if (next < script.size() && script[next].when == When::Menu) {
                running = script[next].code == 'R';
                type(script[next++]);
            }
        });
        korvel::headless::onTick([&](korvel::Nanos) {
            if (!running) {
                // The editor's delays: one typed key each.
                if (!kbhit() && next < script.size() && script[next].when == When::Tick) type(script[next++]);
                return;
            }
            if (keyGiven) {
                if (!menuShown) ++seen->ticksAfterKey;
                return;
            }
            if (++ticks == 1) {
                seen->pixels = screen().pixels();
                seen->snapped = true;
            }
            if (ticks == r.keyAt) {
                korvel::headless::typeKey(r.ending);
                keyGiven = true;
            }
        });
        korvel::headless::onScanOut([&](const korvel::headless::Frame&, const korvel::Screen&) {
            if (keyGiven) menuShown = true;
        });
        RunMain();
        _exit(99);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome out;
    out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    out.seen = *seen;
    munmap(mem, sizeof(Seen));
    return out;
}

using Draw = long (*)(spirt, int, int, int);

korvel::Pixels Picture(const std::vector<spirt>& bands, Draw draw = DrawSpiral) {
    korvel::headless::openGraphics();
    for (const spirt& s : bands) draw(s, 480, 320, 240);
    return screen().pixels();
}

long Differing(const korvel::Pixels& a, const korvel::Pixels& b) {
    long n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

std::vector<spirt> Bands(spirt a, spirt b, spirt c) { return {a, b, c}; }
constexpr int _ = INT_MIN;  // the field as it was

spirt With(spirt s, int start, int stop, int arms, int twist, int direc) {
    auto set = [](short* field, int v) {
        if (v != _) *field = static_cast<short>(v);
    };
    set(&s.start, start);
    set(&s.stop, stop);
    set(&s.arms, arms);
    set(&s.twist, twist);
    set(&s.direc, direc);
    return s;
}

const spirt &b1 = kDefaults[0], &b2 = kDefaults[1], &b3 = kDefaults[2];

class ProgramRunTest : public ::testing::TestWithParam<Scripted> {};

TEST_P(ProgramRunTest, DrawsTheClampedBandsAndEndsAtTheNextKey) {
    const Scripted& r = GetParam();
    const Outcome out = RunProgram(r);
    EXPECT_EQ(out.status, 0);
    ASSERT_TRUE(out.seen.snapped) << "the animation never waited for a refresh";
    EXPECT_TRUE(out.seen.pixels == Picture(r.bands)) << "the run drew other bands";
    // The key is noticed at the frame's key test: after the rest of the
    // frame's refresh waits at most.
    EXPECT_LT(out.seen.ticksAfterKey, std::max(r.sweeps, 1));
    EXPECT_EQ(out.seen.menusAfterKey, r.ending == 'q' ? 0 : 1);
}

const Scripted kRuns[] = {
    {"startTypedMinus32768IsZero", Join({{Menu('2')}, Edit(Menu('S'), "-32768")}),
     Bands(b1, With(b2, 0, _, _, _, _), b3), 1, 1, ' '},
    {"startAtMaxDrawsNothing", Edit(Menu('S'), "32767"), Bands(With(b1, 32767, _, _, _, _), b2, b3), 1, 1, ' '},
    {"stopAtMaxFillsToTheCorners", Join({{Menu('3')}, Edit(Menu('P'), "32767")}),
     Bands(b1, b2, With(b3, _, 32767, _, _, _)), 1, 1, 'q'},
    {"stopTypedMinus32768IsZero", Edit(Menu('P'), "-32768"), Bands(With(b1, _, 0, _, _, _), b2, b3), 1, 1, ' '},
    {"startAndStopAtMax", Join({Edit(Menu('S'), "32767"), Edit(Menu('P'), "32767")}),
     Bands(With(b1, 32767, 32767, _, _, _), b2, b3), 1, 1, ' '},
    {"armsTypedMinus32768IsOne", Edit(Menu('A'), "-32768"), Bands(With(b1, _, _, 1, _, _), b2, b3), 1, 1, ' '},
    {"armsZeroIsOne", Join({{Menu('3')}, Edit(Menu('a'), "0")}), Bands(b1, b2, With(b3, _, _, 1, _, _)), 1, 1, ' '},
    {"arms1500", Edit(Menu('A'), "1500"), Bands(With(b1, _, _, 1500, _, _), b2, b3), 1, 1, ' '},
    {"arms32767Is1500", Join({{Menu('2')}, Edit(Menu('A'), "32767")}), Bands(b1, With(b2, _, _, 1500, _, _), b3), 1, 1,
     'q'},
    {"twistPlusMax", Edit(Menu('T'), "32767"), Bands(With(b1, _, _, _, 32767, _), b2, b3), 1, 1, ' '},
    {"twistMinusMax", Join({{Menu('3')}, Edit(Menu('t'), "-32767")}), Bands(b1, b2, With(b3, _, _, _, -32767, _)), 1, 1,
     ' '},
    {"twistMinus32768AsTyped", Edit(Menu('T'), "-32768"), Bands(With(b1, _, _, _, -32768, _), b2, b3), 1, 1, ' '},
    {"everyDirectionTurned",
     {Menu('I'), Menu('2'), Menu('I'), Menu('3'), Menu('i')},
     Bands(With(b1, _, _, _, _, -1), With(b2, _, _, _, _, 1), With(b3, _, _, _, _, -1)),
     1,
     1,
     ' '},
    {"oneBand", {Menu('N')}, {b1}, 1, 1, ' '},
    {"twoBands", {Menu('N'), Menu('n')}, {b1, b2}, 1, 1, 'q'},
    {"oneBandAtEveryExtreme",
     Join({{Menu('N')},
           Edit(Menu('S'), "-32768"),
           Edit(Menu('P'), "32767"),
           Edit(Menu('A'), "32767"),
           Edit(Menu('T'), "-32768"),
           {Menu('I')}}),
     {{0, 32767, 1500, -32768, -1}},
     1,
     1,
     ' '},
    {"sweeps99", Edit(F1, "99"), Bands(b1, b2, b3), 99, 1, ' '},
    {"sweeps99KeyInTheSecondFrame", Edit(F1, "99"), Bands(b1, b2, b3), 99, 150, 'q'},
    {"sweepsZeroIsOne", Edit(F1, "0"), Bands(b1, b2, b3), 1, 3, ' '},
    {"sweepsTypedMinus32768IsOne", Edit(F1, "-32768"), Bands(b1, b2, b3), 1, 1, ' '},
    {"sweeps2", Edit(F1, "2"), Bands(b1, b2, b3), 2, 2, ' '},
    {"steps99", Edit(F2, "99"), Bands(b1, b2, b3), 0, 1, ' '},
    {"steps99Then99Sweeps", Join({Edit(F2, "99"), Edit(F1, "99")}), Bands(b1, b2, b3), 99, 40, ' '},
    {"stepsZeroIsOne", Edit(F2, "0"), Bands(b1, b2, b3), 1, 5, 'q'},
    {"steps32767Is99", Edit(F2, "32767"), Bands(b1, b2, b3), 0, 7, ' '},
};

INSTANTIATE_TEST_SUITE_P(Extremes, ProgramRunTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// The bands of every scripted run, drawn in double and in extended precision.
class RunPictureTest : public ::testing::TestWithParam<Scripted> {};

TEST_P(RunPictureTest, DoublePathDrawsTheExactPicture) {
    const Scripted& r = GetParam();
    const long before = SpiralFallbacks();
    const korvel::Pixels fast = Picture(r.bands);
    const long fallbacks = SpiralFallbacks() - before;
    EXPECT_EQ(Differing(fast, Picture(r.bands, DrawSpiralExact)), 0);
    std::printf("%ld points computed again exactly\n", fallbacks);
}

INSTANTIATE_TEST_SUITE_P(Extremes, RunPictureTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the renderer itself ---

struct Band {
    const char* name;
    spirt s;
    bool draws;
};

void PrintTo(const Band& b, std::ostream* os) { *os << b.name; }

class ExtremeBandTest : public ::testing::TestWithParam<Band> {
protected:
    void SetUp() override { ASSERT_EQ(korvel::headless::openGraphics(), grOk); }
};

// Points lie on circles from the inner radius up to below the outer one,
// 0.7 pixels apart both ways, so the ring between is filled without holes
// and nothing lands outside it.
TEST_P(ExtremeBandTest, ColoursOneToFourteenFillTheRingOnly) {
    const Band& b = GetParam();
    DrawSpiral(b.s, 480, 320, 240);
    const double start = b.s.start / 200.0 * 480, stop = b.s.stop / 200.0 * 480;
    long drawn = 0, outside = 0, holes = 0, badColour = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int c = screen().pixel(x, y);
            const double r = std::hypot(x + 0.5 - 320, y + 0.5 - 240);
            drawn += c != 0;
            badColour += c > 14;
            if (c != 0 && (r < start - 2 || r > stop + 2)) ++outside;
            if (c == 0 && r > std::max(start, 0.7) + 2 && r < stop - 2) ++holes;
        }
    }
    EXPECT_EQ(badColour, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(drawn > 0, b.draws) << drawn << " pixels drawn";
}

TEST_P(ExtremeBandTest, DoublePathDrawsTheExactPicture) {
    const Band& b = GetParam();
    const long before = SpiralFallbacks();
    const korvel::Pixels fast = Picture({b.s});
    const long fallbacks = SpiralFallbacks() - before;
    EXPECT_EQ(Differing(fast, Picture({b.s}, DrawSpiralExact)), 0);
    std::printf("%ld points computed again exactly\n", fallbacks);
}

const Band kBands[] = {
    {"wholeRangeOneArm", {0, 32767, 1, 32767, 1}, true},
    {"wholeRangeDenseArmsBackwards", {0, 32767, 1500, -32767, -1}, true},
    {"wholeRangeMostNegativeTwist", {0, 32767, 7, -32768, 1}, true},
    {"smallestBand", {0, 1, 1500, 32767, 1}, true},
    {"thinRingAtTheTop", {99, 100, 1, 32767, -1}, true},
    {"fromTheEdgeToTheCorners", {100, 32767, 1, -32767, -1}, true},
    {"insideTheScreenDense", {0, 100, 1500, -32767, 1}, true},
    {"insideTheScreenOneArm", {0, 100, 1, 32767, -1}, true},
    {"beyondTheCornersOnly", {200, 32767, 1500, -32767, 1}, false},
    {"startAtMax", {32767, 32767, 4, 0, 1}, false},
    {"startAboveStop", {32767, 0, 1500, 32767, -1}, false},
    {"bothZero", {0, 0, 1, -32767, 1}, false},
};

INSTANTIATE_TEST_SUITE_P(Extremes, ExtremeBandTest, ::testing::ValuesIn(kBands),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The band renderer: its counts, its colour layout and its shortcuts, which
// must never change the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "bands.h"
#include "graphics.h"
#include "headless.h"
#include "seam.h"
#include "spiral_fast.h"

// Beside the bands, where the printer looks for it.
void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

namespace {

using korvel::headless::screen;

struct Counts {
    long circles = 0;
    long points = 0;
};

// The drawing loop written out plainly, every circle to the outer radius,
// as the reference picture.
Counts PlainBand(spirt s, int resy, int midx, int midy) {
    const long double pi = 3.141592653589793;
    const long double twopi = 2 * pi;
    const double stop = s.stop / 200.0L * resy;
    const double start = s.start / 200.0L * resy;
    Counts n;
    for (double dst = start; dst < stop; dst = static_cast<double>(dst + static_cast<long double>(0.7))) {
        if (dst < 0.5) continue;
        ++n.circles;
        const double dang = static_cast<double>(static_cast<long double>(0.7) / dst);
        const double tang = static_cast<double>(
            s.twist * ((dst - static_cast<long double>(start)) / (static_cast<long double>(stop) - start)) * 2 * pi /
            360);
        for (double ang = 0; ang < twopi; ang = static_cast<double>(ang + static_cast<long double>(dang))) {
            const long col = static_cast<long>(s.arms * (ang / twopi) * 14) % 14 + 1;
            const long double a = s.direc * static_cast<long double>(ang) + tang;
            const long long y = static_cast<long long>(cosl(a) * dst + midy);
            const long long x = static_cast<long long>(sinl(a) * dst + midx);
            ++n.points;
            if (x >= 0 && x < 640 && y >= 0 && y < 480)
                putpixel(static_cast<int>(x), static_cast<int>(y), static_cast<int>(col));
        }
    }
    return n;
}

class SpiralTest : public ::testing::Test {
protected:
    void SetUp() override {
        korvel::headless::reset();
        int d = VGA, m = VGAHI;
        initgraph(&d, &m, "");
    }
    static korvel::Pixels Snapshot() { return screen().pixels(); }
};

TEST_F(SpiralTest, DefaultBandsCountCirclesAndPoints) {
    Counts plain;
    for (const auto& s : kDefaults) {
        const Counts c = PlainBand(s, 480, 320, 240);
        plain.circles += c.circles;
        plain.points += c.points;
    }
    EXPECT_EQ(plain.circles, 343);
    EXPECT_EQ(plain.points, 370391);

    cleardevice();
    long points = 0;
    for (const auto& s : kDefaults) points += DrawSpiral(s, 480, 320, 240);
    EXPECT_EQ(points, 370391);
}

TEST_F(SpiralTest, DefaultPictureUsesColoursOneToFourteenInsideTheBands) {
    for (const auto& s : kDefaults) DrawSpiral(s, 480, 320, 240);
    std::vector<long> seen(16);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int c = screen().pixel(x, y);
            ++seen[static_cast<std::size_t>(c)];
            const double r = std::hypot(x - 320 + 0.5, y - 240 + 0.5);
            if (r > 242) {
                ASSERT_EQ(c, 0) << x << "," << y;
            }
            if (r < 230 && c == 0) ADD_FAILURE() << "hole at " << x << "," << y;
        }
    }
    EXPECT_EQ(seen[15], 0);
    for (int c = 1; c <= 14; ++c) EXPECT_GT(seen[static_cast<std::size_t>(c)], 8000) << c;
}

// With no twist and one arm, sector k of fourteen around the circle has
// colour k + 1, counted from straight down: anticlockwise for +1, clockwise for -1.
TEST_F(SpiralTest, SectorsClimbInTheBandsSense) {
    for (short direc : {1, -1}) {
        cleardevice();
        DrawSpiral({0, 100, 1, 0, direc}, 480, 320, 240);
        for (int k = 0; k < 14; ++k) {
            const double theta = (k + 0.5) * 2 * M_PI / 14;
            const int x = static_cast<int>(320 + direc * std::sin(theta) * 150);
            const int y = static_cast<int>(240 + std::cos(theta) * 150);
            EXPECT_EQ(screen().pixel(x, y), k + 1) << "direc " << direc << " sector " << k;
        }
    }
}

// The twist turns the outer circles by the whole angle, in the screen's
// anticlockwise sense when positive, for either direction.
TEST_F(SpiralTest, TwistTurnsTheOuterCircles) {
    for (short direc : {1, -1}) {
        cleardevice();
        DrawSpiral({0, 100, 1, 90, direc}, 480, 320, 240);
        // Near the outer radius sector 0 has turned by almost +90 degrees.
        const double r = 236, turn = 90 * (r / 240) * M_PI / 180;
        const double theta = direc * (0.5 * 2 * M_PI / 14) + turn;
        EXPECT_EQ(
            screen().pixel(static_cast<int>(320 + std::sin(theta) * r), static_cast<int>(240 + std::cos(theta) * r)), 1)
            << "direc " << direc;
    }
}

class SpiralPictureTest : public SpiralTest, public ::testing::WithParamInterface<Setting> {};

// Whatever the shortcuts skip, the picture is the plain loop's, pixel for
// pixel, on either path.
TEST_P(SpiralPictureTest, SameAsThePlainLoop) {
    const Setting& p = GetParam();
    PlainBand(p.band, 480, p.midx, p.midy);
    const korvel::Pixels plain = Snapshot();
    cleardevice();
    DrawSpiral(p.band, 480, p.midx, p.midy);
    EXPECT_TRUE(Snapshot() == plain) << "double path";
    cleardevice();
    DrawSpiralExact(p.band, 480, p.midx, p.midy);
    EXPECT_TRUE(Snapshot() == plain) << "extended path";
}

INSTANTIATE_TEST_SUITE_P(Bands, SpiralPictureTest, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// A band reaching far past the screen stops at its edge: without a twist the
// outer radius changes nothing but how far the loop runs.
TEST_F(SpiralTest, HugeOuterRadiusDrawsTheVisiblePartOnly) {
    PlainBand({60, 200, 6, 0, 1}, 480, 320, 240);
    const korvel::Pixels plain = Snapshot();
    cleardevice();
    const long points = DrawSpiral({60, 32767, 6, 0, 1}, 480, 320, 240);
    EXPECT_TRUE(Snapshot() == plain);
    EXPECT_LT(points, 2'000'000);
    cleardevice();
    EXPECT_EQ(DrawSpiral({32767, 32767, 6, 0, 1}, 480, 320, 240), 0);
    EXPECT_EQ(DrawSpiral({20000, 32767, 1500, 32767, -1}, 480, 320, 240), 0);
}

// --- the double path against the extended one ---

// Draws the bands both ways; the differing pixels, with the fallback points
// and the points of the double path.
struct Comparison {
    long differing = 0;
    long fallbacks = 0;
    long points = 0;
};

Comparison Compare(const spirt* bands, int n, int midx, int midy) {
    Comparison c;
    cleardevice();
    long exact = 0;
    for (int i = 0; i < n; ++i) exact += DrawSpiralExact(bands[i], 480, midx, midy);
    const korvel::Pixels reference = screen().pixels();
    cleardevice();
    const long before = SpiralFallbacks();
    for (int i = 0; i < n; ++i) c.points += DrawSpiral(bands[i], 480, midx, midy);
    c.fallbacks = SpiralFallbacks() - before;
    const korvel::Pixels fast = screen().pixels();
    for (std::size_t i = 0; i < fast.size(); ++i) c.differing += fast[i] != reference[i];
    EXPECT_EQ(c.points, exact);
    return c;
}

TEST_F(SpiralTest, DoublePathDrawsTheDefaultsExactly) {
    const Comparison c = Compare(kDefaults, 3, 320, 240);
    EXPECT_EQ(c.differing, 0);
    std::printf("defaults: %ld points, %ld computed again exactly\n", c.points, c.fallbacks);
}

// A bound so wide that no point is sure sends every point down the exact
// path, in drawing order; a bound of zero trusts them all.
TEST_F(SpiralTest, BoundDecidesWhichPointsFallBack) {
    const spirt band = {0, 60, 5, -300, -1};
    ScaleSpiralBounds(1e15);
    Comparison c = Compare(&band, 1, 320, 240);
    EXPECT_EQ(c.differing, 0);
    EXPECT_EQ(c.fallbacks, c.points);
    ScaleSpiralBounds(0);
    c = Compare(&band, 1, 320, 240);
    ScaleSpiralBounds(1);
    EXPECT_EQ(c.fallbacks, 0);
}

// Pixels that differ between two pictures.
long Differing(const korvel::Pixels& a, const korvel::Pixels& b) {
    long n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

korvel::Pixels Drawn(long (*draw)(spirt, int, int, int), spirt s) {
    cleardevice();
    draw(s, 480, 320, 240);
    return screen().pixels();
}

// With no twist a circle's first point has x at the centre and y at
// dst + midy exactly, and the summed radius often lands a hair below an
// integer: 13.999999999999995 after 20 circles from 0, whose point the
// exact drawing leaves at y 253 and plain double puts at 254. Only the bound
// sends such points to the exact path.
TEST_F(SpiralTest, ZeroBoundDrawsANearIntegerWrong) {
    const spirt band = {0, 6, 7, 0, 1};
    const korvel::Pixels exact = Drawn(DrawSpiralExact, band);
    EXPECT_EQ(exact[254 * 640 + 320], 0);
    EXPECT_EQ(Differing(Drawn(DrawSpiral, band), exact), 0);
    ScaleSpiralBounds(0);
    const korvel::Pixels trusting = Drawn(DrawSpiral, band);
    ScaleSpiralBounds(1);
    EXPECT_NE(trusting[254 * 640 + 320], 0);
}

// Each circle's first point a hair to one side of the centre's row or
// column: the points drawn, in order, are the exact path's, though with
// the bound at zero some land a pixel off (hidden in the picture where the
// next points cover them).
TEST_F(SpiralTest, PointsOnTheAxesAreTheExactOnes) {
    const auto points = [](long (*draw)(spirt, int, int, int), const spirt& s) {
        cleardevice();
        SpiralPointsHash();
        draw(s, 480, 320, 240);
        return SpiralPointsHash();
    };
    int trusting = 0;
    for (const spirt& s : kOnTheAxes) {
        const std::uint64_t exact = points(DrawSpiralExact, s);
        EXPECT_EQ(points(DrawSpiral, s), exact)
            << "{" << s.start << ", " << s.stop << ", " << s.arms << ", " << s.twist << ", " << s.direc << "}";
        ScaleSpiralBounds(0);
        trusting += points(DrawSpiral, s) != exact;
        ScaleSpiralBounds(1);
    }
    EXPECT_GT(trusting, 0);
    std::printf("with the bound at zero %d of %zu bands draw other points\n", trusting,
                sizeof kOnTheAxes.bands / sizeof kOnTheAxes.bands[0]);
}

// Arms and directions the menu never gives, which the fast path's bound
// does not cover: the picture is still the exact one.
TEST_F(SpiralTest, SettingsBeyondTheMenusAreDrawnExactly) {
    const spirt bands[] = {
        {0, 60, 0, 0, 1},       {0, 60, -7, -90, 1},     {0, 60, 1501, 30, -1},  {0, 60, 2000, 0, 1},
        {0, 60, 32767, 500, 1}, {0, 60, -32768, 0, -1},  {0, 60, 7, -270, 0},    {0, 60, 7, 180, 2},
        {0, 60, 7, 0, -3},      {0, 60, 1500, 0, 32767}, {0, 60, 7, 90, -32768},
    };
    for (const spirt& s : bands) {
        EXPECT_EQ(Differing(Drawn(DrawSpiral, s), Drawn(DrawSpiralExact, s)), 0)
            << "{" << s.start << ", " << s.stop << ", " << s.arms << ", " << s.twist << ", " << s.direc << "}";
    }
}

// Bands whose radii sum to near-integers, a shard for each inner radius
// (0 to 40 %): every outer radius up to 45 % beyond it, 1, 7, 14 and 1500
// arms, both directions, no twist. With the bound the pictures are the
// exact ones; how many would differ with the bound at zero is printed.
class NearIntegerTest : public SpiralTest, public ::testing::WithParamInterface<int> {};

TEST_P(NearIntegerTest, DoublePathDrawsTheExactPicture) {
    const int start = GetParam();
    int settings = 0, wrong = 0;
    long pixels = 0;
    for (int stop = start + 1; stop <= start + 45; ++stop) {
        for (short arms : {1, 7, 14, 1500}) {
            for (short direc : {1, -1}) {
                const spirt s = {static_cast<short>(start), static_cast<short>(stop), arms, 0, direc};
                const korvel::Pixels exact = Drawn(DrawSpiralExact, s);
                EXPECT_EQ(Differing(Drawn(DrawSpiral, s), exact), 0)
                    << "{" << s.start << ", " << s.stop << ", " << s.arms << ", 0, " << s.direc << "}";
                ScaleSpiralBounds(0);
                const long d = Differing(Drawn(DrawSpiral, s), exact);
                ScaleSpiralBounds(1);
                wrong += d > 0;
                pixels += d;
                ++settings;
            }
        }
    }
    std::printf("%d settings; with the bound at zero %d would differ, by %ld pixels\n", settings, wrong, pixels);
}

INSTANTIATE_TEST_SUITE_P(Starts, NearIntegerTest, ::testing::Range(0, 41));

// The angles come in runs of one repeated step: the same doubles as adding
// dang in extended precision one point at a time, for steps whose sums tie
// at double rounding (a power of two, a half-bit tail) as well as for the
// radii the bands meet.
TEST(SpiralAnglesTest, SameAsStepByStep) {
    std::vector<double> dangs = {1.0,
                                 0.5,
                                 0.75,
                                 0x1p-9,
                                 1.4,
                                 0.7 / 0.7,
                                 0.7 / 2.1,
                                 0x1.0000000000001p-3,
                                 0x1.8000000000001p-6,
                                 0x1.fffffffffffffp-8,
                                 0.7 / 401.3,
                                 0.7 / 45000};
    std::mt19937 rng(13);
    for (int i = 0; i < 300; ++i) {
        const double dst = std::uniform_real_distribution<double>(0.5, 500)(rng);
        dangs.push_back(static_cast<double>(static_cast<long double>(0.7) / dst));
        // A step with a short mantissa: its sums tie far more often.
        dangs.push_back(std::ldexp(std::uniform_int_distribution<int>(1, 4095)(rng),
                                   -std::uniform_int_distribution<int>(12, 22)(rng)));
    }
    const double twopi = 2 * 3.141592653589793;
    std::vector<double> plain, fast(1 << 24);
    for (double dang : dangs) {
        plain.clear();
        for (double ang = 0; ang < twopi; ang = static_cast<double>(ang + static_cast<long double>(dang)))
            plain.push_back(ang);
        const long n = SpiralAngles(dang, fast.data(), static_cast<long>(fast.size()));
        ASSERT_EQ(n, static_cast<long>(plain.size())) << dang;
        for (long j = 0; j < n; ++j) ASSERT_EQ(fast[j], plain[j]) << "step " << dang << " angle " << j;
    }
}

// QuickStep gives the stored double of the extended sum, also where
// rounding that sum again goes another way than rounding the exact sum
// once: tails just past or short of half a unit, sums at a power of two,
// and a sweep of steps whose tails lie within a few extended units of half
// a double unit.
TEST(QuickStepTest, SameAsTheExtendedSum) {
    struct Case {
        double v;
        double by;
        bool twice;  // the extended sum, rounded again, is not the sum rounded once
    };
    const double tail = 0x1p-70;
    const Case cases[] = {
        {1, 0x1p-53 + tail, true},
        {1 + 0x1p-52, 0x1p-53 - tail, true},
        {1, 0x1p-53 - tail, false},
        {1 + 0x1p-52, 0x1p-53 + tail, false},
        {1, 0x1p-53, false},
        {2 - 0x1p-52, 0x1p-52, false},
        {2 - 0x1p-52, 0x1p-53 + tail, false},
        {4, 0x1p-51 + tail, true},
        {0, 0.7, false},
        {3.5, 0.0017, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuickStep(c.v, c.by), Step(c.v, c.by)) << c.v << " + " << c.by;
        // The x87's extended format is the one whose double rounding the
        // cases are written for.
        if (std::numeric_limits<long double>::digits == 64) {
            EXPECT_EQ(c.v + c.by != Step(c.v, c.by), c.twice) << c.v << " + " << c.by;
        }
    }
    std::mt19937 rng(29);
    long twice = 0;
    for (int i = 0; i < 200000; ++i) {
        const int e = std::uniform_int_distribution<int>(-8, 2)(rng);
        const double v = std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng), e);
        const double unit = std::ldexp(1.0, e - 52);
        const double half = std::uniform_int_distribution<int>(0, 1 << 20)(rng) + 0.5;
        const double by = half * unit + std::uniform_int_distribution<int>(-6, 6)(rng) * std::ldexp(unit, -12);
        ASSERT_EQ(QuickStep(v, by), Step(v, by)) << v << " + " << by;
        twice += v + by != Step(v, by);
    }
    if (std::numeric_limits<long double>::digits == 64) {
        EXPECT_GT(twice, 1000);
    }
}

// A value within its bound of an integer, on the side where the integer
// part changes, is unsure; just beyond the bound it is sure. Truncation
// toward zero has no boundary at 0, and below zero the change lies at the
// integer from above.
TEST(SureTruncationTest, BoundaryWithinTheBoundIsUnsure) {
    struct Case {
        double v;
        double bound;
        bool sure;
    };
    const double e = 1e-11;
    const Case cases[] = {
        {300 + 0.99 * e, e, false}, {300 + 1.01 * e, e, true},   {300 - 0.99 * e, e, false},
        {300 - 1.01 * e, e, true},  {-7 - 0.99 * e, e, false},   {-7 - 1.01 * e, e, true},
        {-7 + 0.99 * e, e, false},  {-7 + 1.01 * e, e, true},    {0.0, e, true},
        {0.99 * e, e, true},        {-0.99 * e, e, true},        {1 - 0.99 * e, e, false},
        {-1 + 0.99 * e, e, false},  {20999 + 0.5, 0.4999, true}, {20999 + 0.5, 0.5001, false},
        {639.0, 0.0, true},         {639.0, 1e-13, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SureTruncation(c.v, c.bound), c.sure) << c.v << " ± " << c.bound;
}

// Seeded random settings over every field's range: mostly bands that fit
// the screen, a share reaching far past it, centres off the middle now and
// then. The shards run side by side.
class RandomSettingsTest : public SpiralTest, public ::testing::WithParamInterface<int> {};

spirt RandomBand(std::mt19937* rng) {
    auto pick = [rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng); };
    auto radius = [&] { return static_cast<short>(pick(0, 9) < 8 ? pick(0, 120) : pick(0, 32767)); };
    spirt s;
    s.start = radius();
    s.stop = radius();
    // Start above stop draws nothing; make it rarer than chance.
    if (s.start > s.stop && pick(0, 3) > 0) std::swap(s.start, s.stop);
    const int arms[] = {1, 1500, pick(1, 1500), pick(1, 20)};
    s.arms = static_cast<short>(arms[pick(0, 3)]);
    const int twists[] = {0, -32768, 32767, pick(-32768, 32767), pick(-720, 720)};
    s.twist = static_cast<short>(twists[pick(0, 4)]);
    s.direc = static_cast<short>(pick(0, 1) ? 1 : -1);
    return s;
}

TEST_P(RandomSettingsTest, DoublePathDrawsTheExactPicture) {
    std::mt19937 rng(static_cast<unsigned>(GetParam()) * 7919u + 1u);
    Comparison total;
    int settings = 0;
    for (int i = 0; i < 100; ++i) {
        const spirt s = RandomBand(&rng);
        int midx = 320, midy = 240;
        if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
            midx = std::uniform_int_distribution<int>(-700, 1300)(rng);
            midy = std::uniform_int_distribution<int>(-700, 1200)(rng);
        }
        const Comparison c = Compare(&s, 1, midx, midy);
        EXPECT_EQ(c.differing, 0) << "{" << s.start << ", " << s.stop << ", " << s.arms << ", " << s.twist << ", "
                                  << s.direc << "} at " << midx << "," << midy;
        total.differing += c.differing;
        total.fallbacks += c.fallbacks;
        total.points += c.points;
        ++settings;
    }
    std::printf("%d settings: %ld points, %ld computed again exactly, %ld pixels differ\n", settings, total.points,
                total.fallbacks, total.differing);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomSettingsTest, ::testing::Range(0, 10));

}  // namespace

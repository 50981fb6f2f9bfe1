// The band renderer: its counts, its colour layout and its shortcuts, which
// must never change the picture.
#include "spiral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics.h"
#include "headless.h"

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

const spirt kDefaults[3] = {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}};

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

struct Setting {
    const char* name;
    spirt band;
    int midx, midy;
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

class SpiralPictureTest : public SpiralTest, public ::testing::WithParamInterface<Setting> {};

// Whatever the shortcuts skip, the picture is the plain loop's, pixel for pixel.
TEST_P(SpiralPictureTest, SameAsThePlainLoop) {
    const Setting& p = GetParam();
    PlainBand(p.band, 480, p.midx, p.midy);
    const korvel::Pixels plain = Snapshot();
    cleardevice();
    DrawSpiral(p.band, 480, p.midx, p.midy);
    EXPECT_TRUE(Snapshot() == plain);
}

const Setting kSettings[] = {
    {"band1", kDefaults[0], 320, 240},
    {"band2", kDefaults[1], 320, 240},
    {"band3", kDefaults[2], 320, 240},
    {"beyondTheCorners", {0, 300, 7, 500, -1}, 320, 240},
    {"denseArms", {90, 170, 1500, -32767, 1}, 320, 240},
    {"fullTwist", {0, 250, 1, 32767, -1}, 320, 240},
    {"empty", {100, 100, 4, 0, 1}, 320, 240},
    {"reversed", {50, 10, 4, 0, 1}, 320, 240},
    {"cornerCentre", {0, 120, 3, -90, 1}, 0, 0},
    {"farOffCentre", {0, 60, 3, 45, 1}, 32000, -32000},
};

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

}  // namespace

// The screen model through the graphics interface the program uses.
#include "screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "freshgraphics.h"
#include "graphics.h"
#include "headless.h"
#include "screenstate.h"

namespace {

using korvel::headless::screen;

// The tests below count on a blank 640 x 480 screen with the default palette at their start, which
// StartsInTheDefaultModeAndSize checks.
class ScreenTest : public FreshGraphics {
protected:
    // Goes over the whole screen and compares palette indices, not RGB colours, so a palette
    // change leaves the result alone. A count(0) of 640 * 480 therefore means that nothing is
    // drawn in any other index.
    static int count(int colour) {
        int n = 0;
        for (auto p : screen().pixels()) n += p == colour;
        return n;
    }
};

TEST(EgaColour, ChannelsFromHighAndLowBits) {
    struct Case {
        int value;
        std::uint32_t rgb;
    };
    // Bits 0 to 2 add 0xAA to blue, green and red, and bits 3 to 5 add 0x55 to the same channels.
    // So 20, which is 16 + 4, gives red 0xAA and green 0x55: 0xAA5500.
    const Case cases[] = {
        {0, 0x000000},  {1, 0x0000AA},  {2, 0x00AA00},  {4, 0xAA0000},  {7, 0xAAAAAA}, {20, 0xAA5500}, {56, 0x555555},
        {57, 0x5555FF}, {59, 0x55FFFF}, {62, 0xFFFF55}, {63, 0xFFFFFF}, {8, 0x000055}, {16, 0x005500}, {32, 0x550000},
    };
    for (const auto& c : cases) EXPECT_EQ(korvel::egaRgb(c.value), c.rgb) << "value " << c.value;
}

TEST_F(ScreenTest, StartsInTheDefaultModeAndSize) {
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
    palettetype pal;
    getpalette(&pal);
    EXPECT_EQ(pal.size, 16);
    // Entry 6 holds 20 rather than 6, and entries 8 to 15 hold 56 to 63, so an index is not its
    // own colour value throughout.
    const signed char expected[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pal.colors[i], expected[i]) << i;
    EXPECT_EQ(count(0), 640 * 480);
}

TEST_F(ScreenTest, PutPixelClipsEverythingOffTheScreen) {
    // One step past each edge, then extremes for which y * 640 + x would overflow an int if it
    // were worked out before the clipping.
    const int points[][2] = {{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {INT_MIN, INT_MIN}, {INT_MAX, 5}, {5, INT_MAX}};
    for (const auto& p : points) putpixel(p[0], p[1], 9);
    EXPECT_EQ(count(9), 0);
    putpixel(0, 0, 9);
    putpixel(639, 479, 10);
    EXPECT_EQ(screen().pixel(0, 0), 9);
    EXPECT_EQ(screen().pixel(639, 479), 10);
}

// Packed pixels in bunches of any size draw what putpixel draws, count as
// many drawing operations (the display's looks move the clock) and as many
// changed pixels, and clip the same.
TEST_F(ScreenTest, PackedPixelsDrawAsPutpixelDoes) {
    struct Point {
        int x, y, colour;
    };
    std::vector<Point> plain;
    std::vector<int> points;
    // Enough points for the display to be looked at a few times.
    for (int i = 0; i < 3 * korvel::kDrawingCheckInterval; ++i) {
        // Colours run to 16, one past the last palette index, so both ways of drawing must also
        // agree on a colour out of range.
        const Point p{(i * 37) % 700, (i * 11) % 520, i % 17};  // some off the screen
        plain.push_back(p);
        // Off the screen, any offset past its last pixel.
        const int at = p.x < 640 && p.y < 480 ? p.y * 640 + p.x : 640 * 480 + i % 3000;
        // The offset takes the low bits and the colour those above, so the largest offset, 640 *
        // 480 + 2999, must stay below 1 << PIXELCOLORSHIFT.
        points.push_back(at | p.colour << PIXELCOLORSHIFT);
    }
    struct Drawn {
        korvel::Pixels pixels;
        std::uint64_t version;
        korvel::Nanos clock;
    };
    auto draw = [&](int bunch) {
        korvel::headless::openGraphics();
        korvel::headless::setDrawingCost(korvel::Nanos(1000));
        korvel::checkDisplayEvery(korvel::kDrawingCheckInterval);
        // Version and clock are kept as differences from here, so runs compare equal wherever the
        // counters stood before.
        const std::uint64_t v0 = screen().pixelVersion();
        const korvel::Nanos t0 = korvel::headless::now();
        for (std::size_t i = 0; i < points.size(); i += static_cast<std::size_t>(bunch)) {
            // The last bunch takes what is left when the size does not divide the number of
            // points.
            const int n = static_cast<int>(std::min(points.size() - i, static_cast<std::size_t>(bunch)));
            if (bunch == 1) {
                putpixel(plain[i].x, plain[i].y, plain[i].colour);
            } else {
                putpixels(&points[i], n);
            }
        }
        return Drawn{screen().pixels(), screen().pixelVersion() - v0, korvel::headless::now() - t0};
    };
    const Drawn one = draw(1);
    // Without this the clock comparisons below could pass with no look at the display ever made,
    // all of them being zero.
    EXPECT_GT(one.clock.count(), 0);
    // The last size puts more points in a call than lie between two looks, so a look falls due
    // inside the call and not just between calls.
    for (int bunch : {2, 7, 511, 512, 513, 3000, korvel::kDrawingCheckInterval + 1}) {
        const Drawn many = draw(bunch);
        EXPECT_TRUE(many.pixels == one.pixels) << bunch;
        EXPECT_EQ(many.version, one.version) << bunch;
        EXPECT_EQ(many.clock, one.clock) << bunch;
    }
}

TEST_F(ScreenTest, PaletteChangeRecoloursPixelsAlreadyDrawn) {
    putpixel(10, 10, 3);
    const auto before = screen().pixelVersion();
    setpalette(3, 63);
    EXPECT_EQ(screen().pixel(10, 10), 3);  // the index stays, its colour changes
    EXPECT_EQ(screen().rgbPalette()[3], 0xFFFFFFu);
    // The pixel version stands for indices only; a recolouring shows in the palette version
    // instead.
    EXPECT_EQ(screen().pixelVersion(), before);
}

TEST_F(ScreenTest, PaletteRoundTripsThroughSetAllPalette) {
    palettetype saved;
    getpalette(&saved);
    // Each of these values differs from the entry's default, so an entry that setallpalette failed
    // to restore would show below.
    for (int i = 0; i < 16; ++i) setpalette(i, 63 - i);
    palettetype changed;
    getpalette(&changed);
    EXPECT_EQ(changed.colors[0], 63);
    EXPECT_EQ(changed.colors[15], 48);
    setallpalette(&saved);
    palettetype back;
    getpalette(&back);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(back.colors[i], saved.colors[i]) << i;
}

TEST_F(ScreenTest, PaletteVersionMovesOnlyOnChange) {
    const auto v = screen().paletteVersion();
    // Entry 5 already holds 5, so this call changes nothing.
    setpalette(5, 5);
    EXPECT_EQ(screen().paletteVersion(), v);
    setpalette(5, 6);
    EXPECT_GT(screen().paletteVersion(), v);
}

TEST_F(ScreenTest, BarIncludesItsCornersAndClips) {
    struct Case {
        int l, t, r, b, expected;
    };
    // Both corners count, so a side is r - l + 1 pixels long. From INT_MIN to INT_MAX that sum
    // overflows an int, so the clipping has to come before any size is computed.
    const Case cases[] = {
        {10, 10, 12, 11, 3 * 2},    // corners included
        {12, 11, 10, 10, 3 * 2},    // given the wrong way round
        {5, 5, 5, 5, 1},            // a single pixel
        {-10, -10, 1, 1, 4},        // clipped at the top left
        {638, 478, 5000, 5000, 4},  // clipped at the bottom right
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 640 * 480},
        {700, 10, 800, 20, 0},  // wholly off the screen
    };
    for (const auto& c : cases) {
        // Wipes the previous case's bar, which would otherwise add to the count.
        cleardevice();
        setfillstyle(1, 4);
        bar(c.l, c.t, c.r, c.b);
        EXPECT_EQ(count(4), c.expected) << c.l << "," << c.t << "," << c.r << "," << c.b;
    }
}

TEST_F(ScreenTest, EmptyFillPaintsTheBackgroundWhateverTheColour) {
    setfillstyle(1, 14);
    bar(0, 0, 9, 9);
    setfillstyle(0, 12);
    bar(2, 2, 4, 4);
    // The second bar spans 2 to 4 both ways, so it takes 3 x 3 pixels out of the first one's 100.
    EXPECT_EQ(count(14), 100 - 9);
    EXPECT_EQ(count(12), 0);
    EXPECT_EQ(screen().pixel(3, 3), 0);
}

TEST_F(ScreenTest, ClearDeviceFillsWithTheBackgroundAndHomesThePosition) {
    putpixel(100, 100, 5);
    moveto(50, 60);
    setbkcolor(0);
    cleardevice();
    EXPECT_EQ(count(0), 640 * 480);
    EXPECT_EQ(screen().currentX(), 0);
    EXPECT_EQ(screen().currentY(), 0);
}

TEST_F(ScreenTest, LinesAreOnePixelWideAndMoveThePosition) {
    // The editor's frame: four relative lines back to the start.
    setcolor(11);
    moveto(96, 96);
    linerel(54, 0);
    linerel(0, 15);
    linerel(-54, 0);
    linerel(0, -15);
    EXPECT_EQ(screen().currentX(), 96);
    EXPECT_EQ(screen().currentY(), 96);
    // Both ends of a line are drawn: 55 pixels for a step of 54. The sides have 16 each, but their
    // two corners are already counted with the top and bottom, leaving 14.
    EXPECT_EQ(count(11), 2 * 55 + 2 * 14);
    for (int x = 96; x <= 150; ++x) {
        EXPECT_EQ(screen().pixel(x, 96), 11);
        EXPECT_EQ(screen().pixel(x, 111), 11);
        EXPECT_EQ(screen().pixel(x, 97), x == 96 || x == 150 ? 11 : 0);
    }
}

TEST_F(ScreenTest, DiagonalAndClippedLines) {
    setcolor(2);
    moveto(0, 0);
    linerel(9, 9);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(screen().pixel(i, i), 2);
    EXPECT_EQ(count(2), 10);

    cleardevice();
    moveto(-100, 5);
    linerel(200, 0);  // enters the screen from the left
    // Only x from 0 to 100 is visible, while the position still moves to the line's true end.
    EXPECT_EQ(count(2), 101);
    EXPECT_EQ(screen().currentX(), 100);

    cleardevice();
    // Starting at half of INT_MIN keeps the end, start + INT_MAX, within an int.
    moveto(INT_MIN / 2, 10);
    linerel(INT_MAX, 0);  // huge, yet only on-screen pixels are walked
    EXPECT_EQ(count(2), 640);
}

TEST_F(ScreenTest, TextCellsAndAdvance) {
    settextstyle(0, 0, 1);
    EXPECT_EQ(textwidth("O"), 8);
    EXPECT_EQ(textheight("O"), 8);
    EXPECT_EQ(textwidth("abc"), 24);
    settextstyle(0, 0, 2);
    EXPECT_EQ(textwidth("O"), 16);
    EXPECT_EQ(textheight("O"), 16);

    settextstyle(0, 0, 1);
    moveto(10, 20);
    outtext("abc");
    // Three cells of 8 pixels on from 10.
    EXPECT_EQ(screen().currentX(), 34);
    EXPECT_EQ(screen().currentY(), 20);
    outtextxy(300, 300, "xyz");  // leaves the current position alone
    EXPECT_EQ(screen().currentX(), 34);
}

TEST_F(ScreenTest, TextFarOffTheScreenDrawsNothing) {
    settextstyle(0, 0, 2);
    // The first cell already reaches past INT_MAX, so adding a width to x would overflow.
    outtextxy(INT_MAX - 3, 0, "OOOO");
    outtextxy(0, INT_MIN, "O");
    // A 16-pixel cell from -16 ends at -1, just short of the screen.
    outtextxy(-16, -16, "O");
    settextstyle(0, 1, 1);
    outtextxy(0, INT_MIN + 2, "OOOO");
    EXPECT_EQ(count(0), 640 * 480);
}

TEST(Graphics, ErrorDescriptions) {
    EXPECT_STREQ(grapherrormsg(grNotDetected), "Graphics hardware not detected");
    EXPECT_STREQ(grapherrormsg(grOk), "No error");
    EXPECT_STREQ(grapherrormsg(-12345), "Unknown graphics error");
}

TEST(Graphics, MissingDisplayFailsTheStartWithNotDetected) {
    korvel::headless::reset();
    korvel::headless::setDisplayMissing(true);
    EXPECT_GE(registerbgidriver(EGAVGA_driver), 0);
    int d = VGA, m = VGAHI;
    initgraph(&d, &m, "");
    EXPECT_EQ(graphresult(), grNotDetected);
    EXPECT_EQ(graphresult(), grOk);  // reading the result clears it
    // Clears the missing display, which would otherwise stay set for tests run later in the same
    // process.
    korvel::headless::reset();
}

}  // namespace

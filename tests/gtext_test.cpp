// Formatted text: which glyph lands in which cell, in which size, direction
// and colour, and the style that one call leaves to the next.
#include "gtext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "font.h"
#include "graphics.h"
#include "headless.h"

namespace {

using korvel::headless::screen;

// Draws formatted strings and compares the screen with a list of expected cells, each a glyph with
// its place, size, direction and colour. Every listed cell is checked pixel by pixel against the
// font, and the number of painted pixels on the whole screen must match too, which exposes drawing
// anywhere else. Size, direction and grey-out live in the text module and outlast a call, even a
// reopened screen, so openWithPlainStyle() sets them before each case. The starting style can be
// seen just once in a process and gets a process of its own.
struct Cell {
    int x, y;
    unsigned char ch;
    int size;  // 1 single, 2 double
    int dir;   // 0 horizontal, 1 vertical
    int colour;
};

bool glyphBit(unsigned char ch, int row, int col) {
    return korvel::kFont8x8[ch][static_cast<std::size_t>(row)] & (0x80 >> col);
}

// Whether the font pixel behind screen offset (px, py) of a cell is set.
// Vertical glyphs are turned a quarter anticlockwise within their cell.
bool lit(const Cell& c, int px, int py) {
    const int gx = px / c.size, gy = py / c.size;
    // A quarter turn anticlockwise brings the glyph's top right corner to the top left, so screen
    // offset (0, 0) shows font row 0, column 7.
    return c.dir ? glyphBit(c.ch, gx, 7 - gy) : glyphBit(c.ch, gy, gx);
}

// Each font pixel covers size by size screen pixels, four in double size. Turning a glyph doesn't
// change the count, so the direction plays no part.
int litCount(const Cell& c) {
    int n = 0;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) n += glyphBit(c.ch, row, col);
    return n * c.size * c.size;
}

std::string describe(const Cell& c) {
    std::ostringstream s;
    s << "char " << int{c.ch} << " at (" << c.x << "," << c.y << ") size " << c.size << " dir " << c.dir << " colour "
      << c.colour;
    return s.str();
}

// Empty when the cell shows exactly the glyph on the cleared background.
std::string cellProblem(const Cell& c) {
    const int span = 8 * c.size;
    for (int py = 0; py < span; ++py) {
        for (int px = 0; px < span; ++px) {
            // With colour 0 both outcomes are 0, so such a cell passes when it is entirely
            // background.
            const int want = lit(c, px, py) ? c.colour : 0;
            const int got = screen().pixel(c.x + px, c.y + py);
            if (got != want) {
                std::ostringstream s;
                s << describe(c) << ": pixel (" << c.x + px << "," << c.y + py << ") is " << got << ", want " << want;
                return s.str();
            }
        }
    }
    return "";
}

int paintedPixels() {
    int n = 0;
    for (auto p : screen().pixels()) n += p != 0;
    return n;
}

// The cells hold their glyphs and nothing else on the screen is painted.
void expectExactly(const std::vector<Cell>& cells, const std::string& what) {
    // Listed cells must not overlap, as shared pixels would be counted twice here but once on the
    // screen.
    int painted = 0;
    for (const auto& c : cells) {
        const std::string problem = cellProblem(c);
        EXPECT_EQ(problem, "") << what;
        // Glyphs in colour 0 can't be told from the background, and paintedPixels() leaves them
        // out as well.
        if (c.colour != 0) painted += litCount(c);
    }
    EXPECT_EQ(paintedPixels(), painted) << what << ": pixels painted outside the expected glyphs";
}

// The style outlives calls: start single, horizontal, not greyed and white.
void openWithPlainStyle() {
    EXPECT_EQ(korvel::headless::openGraphics(), grOk);
    OutFormatTextXY(0, 0, "#g#s#h#F");
    ASSERT_EQ(paintedPixels(), 0);
}

class GText : public ::testing::Test {
protected:
    void SetUp() override { openWithPlainStyle(); }
};

struct Case {
    const char* what;
    int xstart, y;
    const char* text;
    std::vector<Cell> cells;
};

// A tab goes to the next stop of eight cells counted from column 0, and keeps any offset from the
// cell grid: after a glyph at 20 the pen is at 28, three cells and 4 pixels, so it moves to 64 + 4
// = 68. In double size the stops are 128 pixels apart. Letter case matters in escapes: #G starts
// grey-out and #g ends it.
const Case kCases[] = {
    {"one cell per character, blanks included",
     16,
     40,
     "Ab c",
     {{16, 40, 'A', 1, 0, 15}, {24, 40, 'b', 1, 0, 15}, {32, 40, ' ', 1, 0, 15}, {40, 40, 'c', 1, 0, 15}}},
    {"high code page bytes are characters",
     0,
     0,
     "\x86\xF8\xDB",
     {{0, 0, 0x86, 1, 0, 15}, {8, 0, 0xF8, 1, 0, 15}, {16, 0, 0xDB, 1, 0, 15}}},
    {"digit and letter colours",
     0,
     0,
     "#1a#9b#Ac#Cd#Fe",
     {{0, 0, 'a', 1, 0, 1},
      {8, 0, 'b', 1, 0, 9},
      {16, 0, 'c', 1, 0, 10},
      {24, 0, 'd', 1, 0, 12},
      {32, 0, 'e', 1, 0, 15}}},
    {"colour 0 draws in the background", 0, 0, "#0a#4b", {{0, 0, 'a', 1, 0, 0}, {8, 0, 'b', 1, 0, 4}}},
    {"new line returns to xstart",
     10,
     20,
     "ab#ncd",
     {{10, 20, 'a', 1, 0, 15}, {18, 20, 'b', 1, 0, 15}, {10, 28, 'c', 1, 0, 15}, {18, 28, 'd', 1, 0, 15}}},
    {"new line in double size steps 16", 0, 0, "#dA#nB", {{0, 0, 'A', 2, 0, 15}, {0, 16, 'B', 2, 0, 15}}},
    {"new line steps by the size in force, not the line's",
     0,
     0,
     "x#dAB#s#nC",
     {{0, 0, 'x', 1, 0, 15}, {8, 0, 'A', 2, 0, 15}, {24, 0, 'B', 2, 0, 15}, {0, 8, 'C', 1, 0, 15}}},
    {"size changes from the next character on",
     0,
     0,
     "a#db#sc",
     {{0, 0, 'a', 1, 0, 15}, {8, 0, 'b', 2, 0, 15}, {24, 0, 'c', 1, 0, 15}}},
    {"tab from a stop moves eight cells", 0, 0, "#ta", {{64, 0, 'a', 1, 0, 15}}},
    {"tab stops count from screen column 0", 16, 0, "#ta", {{64, 0, 'a', 1, 0, 15}}},
    {"tab off the cell grid keeps the offset", 20, 0, "a#tb", {{20, 0, 'a', 1, 0, 15}, {68, 0, 'b', 1, 0, 15}}},
    {"tab after eight cells",
     0,
     0,
     "abcdefgh#ti",
     {{0, 0, 'a', 1, 0, 15},
      {8, 0, 'b', 1, 0, 15},
      {16, 0, 'c', 1, 0, 15},
      {24, 0, 'd', 1, 0, 15},
      {32, 0, 'e', 1, 0, 15},
      {40, 0, 'f', 1, 0, 15},
      {48, 0, 'g', 1, 0, 15},
      {56, 0, 'h', 1, 0, 15},
      {128, 0, 'i', 1, 0, 15}}},
    {"tab in double-size cells", 0, 0, "#da#tb", {{0, 0, 'a', 2, 0, 15}, {128, 0, 'b', 2, 0, 15}}},
    {"back-space moves back without erasing", 16, 0, "a#b#bc", {{16, 0, 'a', 1, 0, 15}, {8, 0, 'c', 1, 0, 15}}},
    {"## draws one # and advances",
     0,
     0,
     "a##b",
     {{0, 0, 'a', 1, 0, 15}, {8, 0, '#', 1, 0, 15}, {16, 0, 'b', 1, 0, 15}}},
    {"## then a lone # at the end", 0, 0, "###", {{0, 0, '#', 1, 0, 15}}},
    {"a lone # at the end is not drawn", 0, 0, "ab#", {{0, 0, 'a', 1, 0, 15}, {8, 0, 'b', 1, 0, 15}}},
    {"a string of one # draws nothing", 0, 0, "#", {}},
    {"unknown escapes consume both characters", 0, 0, "#a#c#e#f#z#N#T# #\x86#\xFFX", {{0, 0, 'X', 1, 0, 15}}},
    {"vertical turns glyphs but runs along x", 0, 0, "#vab", {{0, 0, 'a', 1, 1, 15}, {8, 0, 'b', 1, 1, 15}}},
    {"vertical double size", 0, 0, "#v#dab", {{0, 0, 'a', 2, 1, 15}, {16, 0, 'b', 2, 1, 15}}},
    {"horizontal again after vertical", 0, 0, "#va#hb", {{0, 0, 'a', 1, 1, 15}, {8, 0, 'b', 1, 0, 15}}},
    {"grey-out ignores colours and #g keeps grey",
     0,
     0,
     "#3a#Gb#5c#Ed#ge#6f",
     {{0, 0, 'a', 1, 0, 3},
      {8, 0, 'b', 1, 0, 7},
      {16, 0, 'c', 1, 0, 7},
      {24, 0, 'd', 1, 0, 7},
      {32, 0, 'e', 1, 0, 7},
      {40, 0, 'f', 1, 0, 6}}},
};

TEST_F(GText, DrawsEachCaseInItsCells) {
    for (const auto& c : kCases) {
        // A case may end double, vertical or greyed, so the style is set anew and not just the
        // screen.
        openWithPlainStyle();
        OutFormatTextXY(c.xstart, c.y, c.text);
        expectExactly(c.cells, c.what);
    }
}

TEST_F(GText, StyleCarriesFromCallToCall) {
    // A string of escapes alone paints nothing, yet it sets the style for the calls after it. The
    // second glyph of the next call then lands 16 pixels on, at 116.
    OutFormatTextXY(0, 0, "#d#v#C");
    EXPECT_EQ(paintedPixels(), 0);
    OutFormatTextXY(100, 100, "ab");
    OutFormatTextXY(0, 200, "#h#sc");
    OutFormatTextXY(40, 200, "d");
    expectExactly(
        {{100, 100, 'a', 2, 1, 12}, {116, 100, 'b', 2, 1, 12}, {0, 200, 'c', 1, 0, 12}, {40, 200, 'd', 1, 0, 12}},
        "style and colour set by earlier calls");
}

TEST_F(GText, GreyOutLastsUntilACallMeetsLowerG) {
    OutFormatTextXY(0, 0, "#G");
    OutFormatTextXY(0, 0, "#3a#Eb");
    OutFormatTextXY(0, 20, "c");
    setcolor(4);  // someone else's colour: a greyed call still draws grey
    OutFormatTextXY(0, 40, "d");
    OutFormatTextXY(0, 60, "#g");
    OutFormatTextXY(0, 80, "e");  // #g does not bring the old colour back
    OutFormatTextXY(0, 100, "#2f");
    // The e is still 7 because the greyed calls left that as the current colour and #g just lifts
    // the lock; #2 is the first colour to take effect again.
    expectExactly({{0, 0, 'a', 1, 0, 7},
                   {8, 0, 'b', 1, 0, 7},
                   {0, 20, 'c', 1, 0, 7},
                   {0, 40, 'd', 1, 0, 7},
                   {0, 80, 'e', 1, 0, 7},
                   {0, 100, 'f', 1, 0, 2}},
                  "grey-out across calls");
}

TEST_F(GText, EmptyStringStillAppliesTheStyle) {
    OutFormatTextXY(0, 0, "#d#v");
    // The library's style is changed behind the module's back. The empty call must put size 2 and
    // vertical back, which shows that the module keeps its own copy and applies it before looking
    // at the text.
    settextstyle(0, 0, 1);
    OutFormatTextXY(0, 0, "");
    EXPECT_EQ(screen().textSize(), 2);
    EXPECT_EQ(screen().textDirection(), 1);

    OutFormatTextXY(0, 0, "#G#s#h");
    setcolor(4);
    OutFormatTextXY(0, 0, "");
    // While greyed, even an empty call replaces the colour 4 set from outside with 7.
    EXPECT_EQ(screen().colour(), 7);
    EXPECT_EQ(screen().textSize(), 1);
    EXPECT_EQ(paintedPixels(), 0);
}

TEST_F(GText, LeavesTheLibraryInTheLastStyleAndColour) {
    // The last two escapes have no character after them, so they must reach the library when they
    // are read and not when the next glyph is drawn.
    OutFormatTextXY(0, 0, "#da#9#v");
    EXPECT_EQ(screen().textSize(), 2);
    EXPECT_EQ(screen().textDirection(), 1);
    EXPECT_EQ(screen().colour(), 9);
    EXPECT_EQ(textwidth("O"), 16);
}

// The style's starting values can only be seen by the first call of a
// process; the threadsafe style runs the check in a freshly started one.
TEST(GTextStartDeathTest, FirstCallIsSingleHorizontalAndNotGreyed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            EXPECT_EQ(korvel::headless::openGraphics(), grOk);
            settextstyle(0, 1, 2);  // whatever the library was left in
            setcolor(5);
            OutFormatTextXY(8, 8, "ab");
            const bool ok = cellProblem({8, 8, 'a', 1, 0, 5}).empty() && cellProblem({16, 8, 'b', 1, 0, 5}).empty() &&
                            screen().textSize() == 1 && screen().textDirection() == 0 && screen().colour() == 5;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

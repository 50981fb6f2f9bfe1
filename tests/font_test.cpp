// The built-in 8 x 8 font: what can be checked about the bitmaps themselves,
// and how text drawing puts them on the screen.
#include "font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "freshgraphics.h"
#include "graphics.h"
#include "headless.h"

namespace {

using korvel::Glyph;
using korvel::kFont8x8;

const Glyph& glyph(int code) { return kFont8x8[static_cast<std::size_t>(code)]; }

bool lit(const Glyph& g, int row, int col) { return (g[static_cast<std::size_t>(row)] >> (7 - col)) & 1; }

int pixelCount(const Glyph& g) {
    int n = 0;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) n += lit(g, row, col);
    return n;
}

bool rowLit(const Glyph& g, int row) { return g[static_cast<std::size_t>(row)] != 0; }

int rowCount(const Glyph& g, int row) {
    int n = 0;
    for (int col = 0; col < 8; ++col) n += lit(g, row, col);
    return n;
}

// The rows lit in one column, as a byte like a glyph row: bit 7 is row 0.
std::uint8_t column(const Glyph& g, int col) {
    std::uint8_t bits = 0;
    for (int row = 0; row < 8; ++row)
        if (lit(g, row, col)) bits |= static_cast<std::uint8_t>(0x80 >> row);
    return bits;
}

std::string hex(int code) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[code >> 4] + digits[code & 15];
}

TEST(Font, OnlyNulSpaceAndNoBreakSpaceAreBlank) {
    for (int code = 0; code < 256; ++code) {
        const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
        EXPECT_EQ(pixelCount(glyph(code)) == 0, blank) << hex(code);
    }
}

// Which edges each box-drawing character joins, with a single or double line.
enum Line { None, Single, Double };
struct BoxCase {
    int code;
    Line up, down, left, right;
};
const BoxCase kBoxes[] = {
    {0xB3, Single, Single, None, None},      // │
    {0xB4, Single, Single, Single, None},    // ┤
    {0xB5, Single, Single, Double, None},    // ╡
    {0xB6, Double, Double, Single, None},    // ╢
    {0xB7, None, Double, Single, None},      // ╖
    {0xB8, None, Single, Double, None},      // ╕
    {0xB9, Double, Double, Double, None},    // ╣
    {0xBA, Double, Double, None, None},      // ║
    {0xBB, None, Double, Double, None},      // ╗
    {0xBC, Double, None, Double, None},      // ╝
    {0xBD, Double, None, Single, None},      // ╜
    {0xBE, Single, None, Double, None},      // ╛
    {0xBF, None, Single, Single, None},      // ┐
    {0xC0, Single, None, None, Single},      // └
    {0xC1, Single, None, Single, Single},    // ┴
    {0xC2, None, Single, Single, Single},    // ┬
    {0xC3, Single, Single, None, Single},    // ├
    {0xC4, None, None, Single, Single},      // ─
    {0xC5, Single, Single, Single, Single},  // ┼
    {0xC6, Single, Single, None, Double},    // ╞
    {0xC7, Double, Double, None, Single},    // ╟
    {0xC8, Double, None, None, Double},      // ╚
    {0xC9, None, Double, None, Double},      // ╔
    {0xCA, Double, None, Double, Double},    // ╩
    {0xCB, None, Double, Double, Double},    // ╦
    {0xCC, Double, Double, None, Double},    // ╠
    {0xCD, None, None, Double, Double},      // ═
    {0xCE, Double, Double, Double, Double},  // ╬
    {0xCF, Single, None, Double, Double},    // ╧
    {0xD0, Double, None, Single, Single},    // ╨
    {0xD1, None, Single, Double, Double},    // ╤
    {0xD2, None, Double, Single, Single},    // ╥
    {0xD3, Double, None, None, Single},      // ╙
    {0xD4, Single, None, None, Double},      // ╘
    {0xD5, None, Single, None, Double},      // ╒
    {0xD6, None, Double, None, Single},      // ╓
    {0xD7, Double, Double, Single, Single},  // ╫
    {0xD8, Single, Single, Double, Double},  // ╪
    {0xD9, Single, None, Single, None},      // ┘
    {0xDA, None, Single, None, Single},      // ┌
};

// Where a line crosses the cell edge, the same in every glyph so that frames
// join: columns at the top and bottom edges, rows (bit 7 = row 0) at the left
// and right edges.
constexpr std::uint8_t kColumnsAtEdge[] = {0x00, 0x18, 0x36};
constexpr std::uint8_t kRowsAtEdge[] = {0x00, 0x10, 0x28};

TEST(Font, BoxDrawingReachesExactlyTheEdgesItJoins) {
    ASSERT_EQ(std::size(kBoxes), 0xDAu - 0xB3u + 1);
    for (std::size_t i = 0; i < std::size(kBoxes); ++i) {
        const BoxCase& c = kBoxes[i];
        ASSERT_EQ(c.code, static_cast<int>(0xB3 + i));
        const Glyph& g = glyph(c.code);
        SCOPED_TRACE(hex(c.code));
        EXPECT_EQ(g[0], kColumnsAtEdge[c.up]) << "top edge";
        EXPECT_EQ(g[7], kColumnsAtEdge[c.down]) << "bottom edge";
        EXPECT_EQ(column(g, 0), kRowsAtEdge[c.left]) << "left edge";
        EXPECT_EQ(column(g, 7), kRowsAtEdge[c.right]) << "right edge";
    }
}

// Every stroke of a box-drawing glyph runs from one cell edge to another: a
// gap in a line, or a stray pixel, leaves a piece that touches fewer edges.
TEST(Font, BoxDrawingStrokesRunFromEdgeToEdge) {
    for (int code = 0xB3; code <= 0xDA; ++code) {
        const Glyph& g = glyph(code);
        std::array<std::array<bool, 8>, 8> seen{};
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 8; ++col) {
                if (!lit(g, row, col) || seen[row][col]) continue;
                bool top = false, bottom = false, left = false, right = false;
                std::vector<std::pair<int, int>> todo{{row, col}};
                seen[row][col] = true;
                while (!todo.empty()) {
                    const auto [r, c] = todo.back();
                    todo.pop_back();
                    top |= r == 0;
                    bottom |= r == 7;
                    left |= c == 0;
                    right |= c == 7;
                    const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                    for (const auto& s : steps) {
                        const int nr = r + s[0], nc = c + s[1];
                        if (nr < 0 || nr > 7 || nc < 0 || nc > 7) continue;
                        if (!lit(g, nr, nc) || seen[nr][nc]) continue;
                        seen[nr][nc] = true;
                        todo.emplace_back(nr, nc);
                    }
                }
                EXPECT_GE(top + bottom + left + right, 2)
                    << hex(code) << ": the piece at row " << row << ", column " << col;
            }
        }
    }
}

TEST(Font, BlockCharactersFillTheirPartOfTheCell) {
    struct Case {
        int code;
        const char* what;
        bool (*inside)(int row, int col);
    };
    const Case cases[] = {
        {0xDB, "full block", [](int, int) { return true; }},
        {0xDC, "lower half", [](int row, int) { return row >= 4; }},
        {0xDD, "left half", [](int, int col) { return col < 4; }},
        {0xDE, "right half", [](int, int col) { return col >= 4; }},
        {0xDF, "upper half", [](int row, int) { return row < 4; }},
    };
    for (const Case& c : cases) {
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                EXPECT_EQ(lit(glyph(c.code), row, col), c.inside(row, col))
                    << c.what << " at row " << row << ", column " << col;
    }
}

TEST(Font, ShadesDarkenEvenlyFromLightToDark) {
    int previous = 0;
    for (int code : {0xB0, 0xB1, 0xB2}) {
        const Glyph& g = glyph(code);
        const int count = pixelCount(g);
        EXPECT_GT(count, previous) << hex(code);
        EXPECT_LT(count, 64) << hex(code);
        // Spread over the whole cell, not gathered in one part of it.
        for (int row = 0; row < 8; ++row) EXPECT_EQ(rowCount(g, row) * 8, count) << hex(code) << " row " << row;
        previous = count;
    }
}

TEST(Font, DegreeSignIsASmallRingHighInTheCell) {
    const Glyph& g = glyph(0xF8);
    int top = 8, bottom = -1, left = 8, right = -1;
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            if (!lit(g, row, col)) continue;
            top = std::min(top, row);
            bottom = std::max(bottom, row);
            left = std::min(left, col);
            right = std::max(right, col);
        }
    }
    ASSERT_GE(bottom, 0) << "blank";
    EXPECT_LT(bottom, 4) << "reaches the lower half";
    EXPECT_LE(bottom - top + 1, 4);
    EXPECT_LE(right - left + 1, 5);

    // A ring has a hole: background that the outside cannot reach.
    std::array<std::array<bool, 10>, 10> outside{};  // one spare pixel around
    std::vector<std::pair<int, int>> todo{{0, 0}};
    outside[0][0] = true;
    while (!todo.empty()) {
        const auto [r, c] = todo.back();
        todo.pop_back();
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& s : steps) {
            const int nr = r + s[0], nc = c + s[1];
            if (nr < 0 || nr > 9 || nc < 0 || nc > 9 || outside[nr][nc]) continue;
            const bool inCell = nr >= 1 && nr <= 8 && nc >= 1 && nc <= 8;
            if (inCell && lit(g, nr - 1, nc - 1)) continue;
            outside[nr][nc] = true;
            todo.emplace_back(nr, nc);
        }
    }
    int holes = 0;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) holes += !lit(g, row, col) && !outside[row + 1][col + 1];
    EXPECT_GT(holes, 0);
}

// Row 6 is the baseline; row 7 holds only descenders (and the tail of Q).
TEST(Font, LettersAndDigitsShareABaseline) {
    const std::string descenders = "gjpqy";
    const std::string xHeight = "acegmnopqrsuvwxyz";
    const std::string ascenders = "bdfhklt";
    std::string all = "0123456789";
    for (char c = 'A'; c <= 'Z'; ++c) all += c;
    for (char c = 'a'; c <= 'z'; ++c) all += c;
    for (char c : all) {
        const Glyph& g = glyph(static_cast<unsigned char>(c));
        SCOPED_TRACE(std::string(1, c));
        EXPECT_TRUE(rowLit(g, 6)) << "does not stand on the baseline";
        const bool descends = descenders.find(c) != std::string::npos;
        EXPECT_EQ(rowLit(g, 7), descends || c == 'Q') << "below the baseline";
        const bool lower = c >= 'a' && c <= 'z';
        if (!lower || ascenders.find(c) != std::string::npos) {
            EXPECT_TRUE(rowLit(g, 0)) << "short of the full height";
        }
        if (xHeight.find(c) != std::string::npos) {
            EXPECT_FALSE(rowLit(g, 0) || rowLit(g, 1)) << "above the x-height";
            EXPECT_TRUE(rowLit(g, 2)) << "short of the x-height";
        }
    }
}

// The glyph turned a quarter anticlockwise: its right column, read downwards,
// becomes the top row, read from left to right.
Glyph turnedAnticlockwise(const Glyph& g) {
    Glyph turned{};
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            if (lit(g, col, 7 - row)) turned[static_cast<std::size_t>(row)] |= static_cast<std::uint8_t>(0x80 >> col);
    return turned;
}

class GlyphDrawing : public FreshGraphics {
protected:
    void SetUp() override {
        FreshGraphics::SetUp();
        // A busy background, so that any pixel text wrongly paints shows.
        for (int y = 0; y < korvel::kScreenHeight; ++y)
            for (int x = 0; x < korvel::kScreenWidth; ++x) putpixel(x, y, 1 + (x + 2 * y) % 13);
    }

    // Draws the text and checks the whole screen: each glyph pixel becomes a
    // size x size square of the colour in the glyph's cell, every other pixel
    // keeps what it had.  Cells follow each other to the right, or upwards
    // for vertical text.
    void drawAndCheck(const std::string& text, int x, int y, int direction, int size, int colour = 14) {
        SCOPED_TRACE("text \"" + text + "\" at " + std::to_string(x) + "," + std::to_string(y) + " direction " +
                     std::to_string(direction) + " size " + std::to_string(size));
        auto expected = korvel::headless::screen().pixels();
        const int step = 8 * size;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const Glyph& g = glyph(static_cast<unsigned char>(text[i]));
            const Glyph shape = direction ? turnedAnticlockwise(g) : g;
            const int cellX = direction ? x : x + static_cast<int>(i) * step;
            const int cellY = direction ? y - static_cast<int>(i) * step : y;
            for (int row = 0; row < 8; ++row) {
                for (int col = 0; col < 8; ++col) {
                    if (!lit(shape, row, col)) continue;
                    for (int dy = 0; dy < size; ++dy) {
                        for (int dx = 0; dx < size; ++dx) {
                            const int px = cellX + col * size + dx, py = cellY + row * size + dy;
                            if (px < 0 || py < 0 || px >= korvel::kScreenWidth || py >= korvel::kScreenHeight) continue;
                            expected[static_cast<std::size_t>(py) * korvel::kScreenWidth +
                                     static_cast<std::size_t>(px)] = static_cast<std::uint8_t>(colour);
                        }
                    }
                }
            }
        }

        setcolor(colour);
        settextstyle(0, direction, size);
        outtextxy(x, y, text.c_str());

        const auto& actual = korvel::headless::screen().pixels();
        int wrong = 0;
        for (int py = 0; py < korvel::kScreenHeight; ++py) {
            for (int px = 0; px < korvel::kScreenWidth; ++px) {
                const std::size_t at =
                    static_cast<std::size_t>(py) * korvel::kScreenWidth + static_cast<std::size_t>(px);
                if (actual[at] == expected[at]) continue;
                if (++wrong <= 5)
                    ADD_FAILURE() << "pixel " << px << "," << py << " is " << int(actual[at]) << ", expected "
                                  << int(expected[at]);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(GlyphDrawing, DrawsOnlyTheGlyphPixelsScaledAndTurned) {
    struct Case {
        const char* text;
        int x, y, direction, size;
    };
    const Case cases[] = {
        {"A", 100, 50, 0, 1},
        {"A", 101, 37, 0, 2},  // every font pixel a 2 x 2 square
        {"\xDA\xC4\x10g\xF8", 200, 100, 0, 2},
        {"F", 300, 200, 1, 1},         // turned, in its own cell
        {"Fg\xDA", 300, 300, 1, 2},    // turned and doubled, running upwards
        {" \xFF", 50, 50, 0, 2},       // blank glyphs change nothing
        {"\xDB\xDB", 630, 470, 0, 2},  // partly off the screen
        {"\xB1\xDB", -5, -3, 1, 2},
    };
    for (const Case& c : cases) drawAndCheck(c.text, c.x, c.y, c.direction, c.size);
}

// Codes above 127 must not be taken as negative characters.
TEST_F(GlyphDrawing, EveryCodeDrawsItsOwnGlyph) {
    for (int code = 1; code < 256; ++code) {
        const std::string text(1, static_cast<char>(code));
        drawAndCheck(text, 8 * (code % 64), 16 * (code / 64) + 8, 0, 1, code % 2 ? 14 : 15);
        drawAndCheck(text, 8 * (code % 64), 16 * (code / 64) + 300, 1, 1, code % 2 ? 14 : 15);
    }
}

// Checked without the helper above: the corner ┌ (joining right and bottom)
// turned a quarter anticlockwise joins top and right, like └.
TEST_F(GlyphDrawing, VerticalTextTurnsAnticlockwise) {
    setcolor(15);
    settextstyle(0, 1, 1);
    outtextxy(40, 40, "\xDA");
    const auto& screen = korvel::headless::screen();
    bool top = false, bottom = false, left = false, right = false;
    for (int i = 0; i < 8; ++i) {
        top |= screen.pixel(40 + i, 40) == 15;
        bottom |= screen.pixel(40 + i, 47) == 15;
        left |= screen.pixel(40, 40 + i) == 15;
        right |= screen.pixel(47, 40 + i) == 15;
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(right);
    EXPECT_FALSE(bottom);
    EXPECT_FALSE(left);
}

}  // namespace

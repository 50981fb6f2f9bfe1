/*
 * Draws text, lines and bars as colour numbers into a pixel array, beside a palette that gives
 * those numbers their colours. Glyph dots and bars end in fillRect, which clips them to the
 * screen, while lineRel does its own clipping and sets single pixels. outText and lineRel start
 * from the current position and move it on; clear and reset take it back to the top left. The
 * version counters step on when pixels or palette change.
 */
#include "screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "font.h"

namespace korvel {

void Screen::reset() {
    pixels_.fill(0);
    palette_ = kDefaultPalette;
    colour_ = 15;
    background_ = 0;
    fillPattern_ = 1;
    fillColour_ = 15;
    direction_ = 0;
    size_ = 1;
    cpx_ = cpy_ = 0;
    ++pixelVersion_;
    ++paletteVersion_;
}

int Screen::pixel(int x, int y) const {
    // As unsigned, a negative coordinate becomes a huge one, so one comparison covers both edges.
    if (static_cast<unsigned>(x) >= kScreenWidth || static_cast<unsigned>(y) >= kScreenHeight) return 0;
    return pixels_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
}

void Screen::clear() {
    pixels_.fill(background_);
    cpx_ = cpy_ = 0;
    ++pixelVersion_;
}

void Screen::setPaletteEntry(int entry, int value) {
    auto& slot = palette_[index(entry)];
    const auto colour = static_cast<std::int8_t>(value & 0x3F);
    // Writing the value already there leaves paletteVersion_ alone.
    if (slot != colour) {
        slot = colour;
        ++paletteVersion_;
    }
}

std::array<std::uint32_t, kPaletteSize> Screen::rgbPalette() const {
    std::array<std::uint32_t, kPaletteSize> rgb{};
    std::transform(palette_.begin(), palette_.end(), rgb.begin(), [](std::int8_t v) { return egaRgb(v); });
    return rgb;
}

void Screen::setTextStyle(int direction, int size) {
    direction_ = direction == 1 ? 1 : 0;
    size_ = std::clamp(size, 1, 10);
}

int Screen::textWidth(const char* text) const { return static_cast<int>(std::strlen(text)) * kCellSize * size_; }

void Screen::drawGlyph(std::int64_t x, std::int64_t y, unsigned char code) {
    const int span = kCellSize * size_;
    // Comes before the casts to int below: a long string can carry x or y past an int's range.
    if (x <= -span || y <= -span || x >= kScreenWidth || y >= kScreenHeight) return;
    const Glyph& glyph = kFont8x8[code];
    for (int row = 0; row < kCellSize; ++row) {
        for (int col = 0; col < kCellSize; ++col) {
            if (!(glyph[static_cast<std::size_t>(row)] & (0x80 >> col))) continue;
            // Vertical text turns the glyph a quarter anticlockwise in its cell.
            const int cx = direction_ ? row : col;
            const int cy = direction_ ? kCellSize - 1 - col : row;
            const int left = static_cast<int>(x) + cx * size_;
            const int top = static_cast<int>(y) + cy * size_;
            fillRect(left, top, left + size_ - 1, top + size_ - 1, colour_);
        }
    }
}

void Screen::outTextXY(int left, int top, const char* text) {
    const int step = kCellSize * size_;
    std::int64_t x = left, y = top;
    for (const char* p = text; *p; ++p) {
        drawGlyph(x, y, static_cast<unsigned char>(*p));
        // Vertical strings run upwards, as they read when turned.
        if (direction_)
            y -= step;
        else
            x += step;
    }
}

void Screen::outText(const char* text) {
    outTextXY(cpx_, cpy_, text);
    // Vertical text leaves the current position where it was.
    if (!direction_) cpx_ = static_cast<int>(cpx_ + static_cast<std::int64_t>(textWidth(text)));
}

namespace {

// Division in C++ drops the fraction towards zero; this rounds down, so -3 / 2 gives -2, not -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

void Screen::lineRel(int dx, int dy) {
    // Step along the major axis and round the minor one; only the steps whose
    // major coordinate lies on the screen are walked, so any length is cheap.
    const std::int64_t x0 = cpx_, y0 = cpy_;
    const std::int64_t n = std::max(std::abs(static_cast<std::int64_t>(dx)), std::abs(static_cast<std::int64_t>(dy)));
    const bool xMajor = std::abs(static_cast<std::int64_t>(dx)) >= std::abs(static_cast<std::int64_t>(dy));
    const std::int64_t major0 = xMajor ? x0 : y0;
    const std::int64_t minor0 = xMajor ? y0 : x0;
    const std::int64_t majorStep = (xMajor ? dx : dy) >= 0 ? 1 : -1;
    const std::int64_t minorDelta = xMajor ? dy : dx;
    const std::int64_t limit = xMajor ? kScreenWidth - 1 : kScreenHeight - 1;
    // Steps i with 0 <= major0 + i * majorStep <= limit.
    std::int64_t first = majorStep > 0 ? -major0 : major0 - limit;
    // From 10 left of the screen going right, first is 10; going left, last is -10 and the loop
    // draws nothing.
    std::int64_t last = majorStep > 0 ? limit - major0 : major0;
    first = std::max<std::int64_t>(first, 0);
    // Step n is included, so both end points are drawn, and a line of no length is one dot.
    last = std::min(last, n);
    for (std::int64_t i = first; i <= last; ++i) {
        const std::int64_t major = major0 + i * majorStep;
        // Rounds i * minorDelta / n to the nearest whole number, halves upwards: dx 4, dy 2 gives
        // offsets 0, 1, 1, 2, 2. A zero n must not reach the division.
        const std::int64_t minor = n ? minor0 + floorDiv(2 * i * minorDelta + n, 2 * n) : minor0;
        // Goes on rather than stops, as a slanting line may still come onto the screen.
        if (minor < 0 || minor > (xMajor ? kScreenHeight - 1 : kScreenWidth - 1)) continue;
        putPixel(static_cast<int>(xMajor ? major : minor), static_cast<int>(xMajor ? minor : major), colour_);
    }
    // The position moves by the full distance, even where nothing was drawn.
    cpx_ = static_cast<int>(static_cast<std::int64_t>(cpx_) + dx);
    cpy_ = static_cast<int>(static_cast<std::int64_t>(cpy_) + dy);
}

void Screen::fillRect(int left, int top, int right, int bottom, std::uint8_t colour) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, kScreenWidth - 1);
    bottom = std::min(bottom, kScreenHeight - 1);
    // Catches rectangles wholly off the screen as well as reversed corners, before any row is
    // touched or the version changes.
    if (left > right || top > bottom) return;
    for (int y = top; y <= bottom; ++y) {
        auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        std::fill(row + left, row + right + 1, colour);
    }
    ++pixelVersion_;
}

void Screen::bar(int left, int top, int right, int bottom) {
    // fillRect draws nothing for reversed corners, so they are put in order first.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Pattern 0 is the empty fill: it paints the background whatever the colour.
    fillRect(left, top, right, bottom, fillPattern_ == 0 ? background_ : fillColour_);
}

}  // namespace korvel

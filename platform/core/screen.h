// The emulated VGA screen: 640 x 480 palette indices, a 16-entry palette of
// six-bit EGA colour values and the drawing state of the graphics library.
// Shared by the window backend and the headless one.
#ifndef KORVEL_PLATFORM_SCREEN_H
#define KORVEL_PLATFORM_SCREEN_H

#include <algorithm>
#include <array>
#include <cstdint>

namespace korvel {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPaletteSize = 16;
constexpr int kCellSize = 8;  // the built-in font's glyphs are 8 x 8

// 0xRRGGBB shown for a six-bit EGA colour value: each channel is 0xAA times
// its high bit plus 0x55 times its low bit (R=bit 2, G=bit 1, B=bit 0;
// r=bit 5, g=bit 4, b=bit 3).
constexpr std::uint32_t egaRgb(int value) {
    auto channel = [value](int high, int low) {
        return static_cast<std::uint32_t>(((value >> high) & 1) * 0xAA + ((value >> low) & 1) * 0x55);
    };
    return channel(2, 5) << 16 | channel(1, 4) << 8 | channel(0, 3);
}

using Palette = std::array<std::int8_t, kPaletteSize>;
using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

constexpr Palette kDefaultPalette{0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

class Screen {
public:
    Screen() { reset(); }

    // The state graphics mode starts in: default palette, cleared screen.
    void reset();

    void putPixel(int x, int y, int colour) {
        if (static_cast<unsigned>(x) < kScreenWidth && static_cast<unsigned>(y) < kScreenHeight) {
            pixels_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] = index(colour);
            ++pixelVersion_;
        }
    }
    // Pixels packed as screen offset | colour << colourShift, each as
    // putPixel would draw it; an offset past the last pixel draws nothing.
    // The version counts them once.
    void putPixels(const int* points, int n, int colourShift) {
        const std::uint64_t offsetMask = (std::uint64_t{1} << colourShift) - 1;
        std::uint64_t passed = 0;  // rare: counted apart from the drawn ones
#pragma GCC unroll 4
        for (int i = 0; i < n; ++i) {
            const std::uint64_t p = static_cast<std::uint32_t>(points[i]);
            const std::uint64_t at = p & offsetMask;
            if (at >= pixels_.size()) {
                ++passed;
                continue;
            }
            pixels_[at] = index(static_cast<int>(p >> colourShift));
        }
        pixelVersion_ += static_cast<std::uint64_t>(std::max(n, 0)) - passed;
    }
    int pixel(int x, int y) const;

    void setColour(int colour) { colour_ = index(colour); }
    int colour() const { return colour_; }
    void setBackground(int colour) { background_ = index(colour); }
    int background() const { return background_; }
    void clear();

    void setPaletteEntry(int entry, int value);
    int paletteEntry(int entry) const { return palette_[index(entry)]; }
    const Palette& palette() const { return palette_; }

    void setTextStyle(int direction, int size);
    int textDirection() const { return direction_; }
    int textSize() const { return size_; }
    int textWidth(const char* text) const;
    int textHeight() const { return kCellSize * size_; }
    void outTextXY(int x, int y, const char* text);
    void outText(const char* text);

    void moveTo(int x, int y) {
        cpx_ = x;
        cpy_ = y;
    }
    int currentX() const { return cpx_; }
    int currentY() const { return cpy_; }
    void lineRel(int dx, int dy);

    void setFillStyle(int pattern, int colour) {
        fillPattern_ = pattern;
        fillColour_ = index(colour);
    }
    void bar(int left, int top, int right, int bottom);

    const Pixels& pixels() const { return pixels_; }
    // Bumped on every change, so a presenter can tell whether to convert again.
    std::uint64_t pixelVersion() const { return pixelVersion_; }
    std::uint64_t paletteVersion() const { return paletteVersion_; }

    // The 0xRRGGBB colour of every palette index as the palette stands now.
    std::array<std::uint32_t, kPaletteSize> rgbPalette() const;

private:
    static std::uint8_t index(int colour) { return static_cast<std::uint8_t>(colour & (kPaletteSize - 1)); }
    void drawGlyph(std::int64_t x, std::int64_t y, unsigned char code);
    void fillRect(int left, int top, int right, int bottom, std::uint8_t colour);

    Pixels pixels_{};
    Palette palette_{};
    std::uint8_t colour_ = 15;
    std::uint8_t background_ = 0;
    int fillPattern_ = 1;
    std::uint8_t fillColour_ = 15;
    int direction_ = 0;
    int size_ = 1;
    int cpx_ = 0;
    int cpy_ = 0;
    std::uint64_t pixelVersion_ = 0;
    std::uint64_t paletteVersion_ = 0;
};

}  // namespace korvel

#endif

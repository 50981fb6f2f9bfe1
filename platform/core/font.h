// The built-in 8 x 8 bitmap font: all 256 characters of code page 437.
#ifndef KORVEL_PLATFORM_FONT_H
#define KORVEL_PLATFORM_FONT_H

#include <array>
#include <cstdint>

namespace korvel {

// One byte per glyph row, top row first; bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 8>;
extern const std::array<Glyph, 256> kFont8x8;

}  // namespace korvel

#endif

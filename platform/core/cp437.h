// Code page 437, the PC's character set: every code 1 to 255 shows one
// character (0x01-0x1F and 0x7F graphic symbols, 0x80-0xFF accented letters,
// Greek, box drawing and blocks). Keyboard text arrives as Unicode and is
// taken to these codes.
#ifndef KORVEL_PLATFORM_CP437_H
#define KORVEL_PLATFORM_CP437_H

#include <cstdint>
#include <optional>

namespace korvel::cp437 {

// The Unicode character that code shows; code 0 gives U+0000.
char32_t toUnicode(std::uint8_t code);

// The code that shows character c, or nothing when the code page lacks it.
// U+0000 and the control characters have no code: keystrokes never carry them.
std::optional<std::uint8_t> fromUnicode(char32_t c);

}  // namespace korvel::cp437

#endif

// PNG files of the screen as it looks now, its palette applied, and of
// other pictures made from it.
#ifndef KORVEL_PLATFORM_PNG_H
#define KORVEL_PLATFORM_PNG_H

#include <cstdint>

#include "screen.h"

namespace korvel {

bool writePng(const Screen& screen, const char* path);

// Any picture of 8-bit RGBA pixels, row by row.
bool writePngRgba(const char* path, int width, int height, const std::uint8_t* rgba);

}  // namespace korvel

#endif

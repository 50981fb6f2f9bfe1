// PNG files of the screen as it looks now, its palette applied, and of
// other pictures made from it.
#ifndef KORVEL_PLATFORM_PNG_H
#define KORVEL_PLATFORM_PNG_H

#include <cstdint>
#include <cstdio>

#include "screen.h"

namespace korvel {

bool writePng(const Screen& screen, const char* path);
// Into a file already open, which is left open and unflushed: its owner
// decides when it is whole and what it is called.
bool writePng(const Screen& screen, std::FILE* file);

// Any picture of 8-bit RGBA pixels, row by row.
bool writePngRgba(const char* path, int width, int height, const std::uint8_t* rgba);

}  // namespace korvel

#endif

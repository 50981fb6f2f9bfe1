// Writes the screen as it looks now, its palette applied, to a PNG file.
#ifndef KORVEL_PLATFORM_PNG_H
#define KORVEL_PLATFORM_PNG_H

#include "screen.h"

namespace korvel {

bool writePng(const Screen& screen, const char* path);

}  // namespace korvel

#endif

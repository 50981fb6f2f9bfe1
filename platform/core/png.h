// PNG files of the screen as it looks now, its palette applied, and of
// other pictures made from it.
#ifndef KORVEL_PLATFORM_PNG_H
#define KORVEL_PLATFORM_PNG_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "screen.h"

namespace korvel {

// The keyword of the PNG text chunk that carries the settings.
constexpr const char* kSettingsKeyword = "korvel-settings";

// With settings text, it goes in a tEXt chunk under kSettingsKeyword.
bool writePng(const Screen& screen, const char* path, const std::string& settings = {});
// Into a file already open, which is left open and unflushed: its owner
// decides when it is whole and what it is called.
bool writePng(const Screen& screen, std::FILE* file, const std::string& settings = {});

// One whole palette cycle of the run the screen shows (see runcycle.h),
// from its palette as it stands, as an animated PNG that loops for ever at
// the run's pace; the settings in it, and the file left, as writePng has them.
bool writeAnimation(const Screen& screen, std::FILE* file, int steps, int sweeps, const std::string& settings);

// The text of a PNG file's tEXt chunk with this keyword; none, and why not,
// when the file cannot be read, is no PNG or has no such chunk.
std::optional<std::string> readPngText(const char* path, const char* keyword, std::string& why);

// Any picture of 8-bit RGBA pixels, row by row.
bool writePngRgba(const char* path, int width, int height, const std::uint8_t* rgba);

}  // namespace korvel

#endif

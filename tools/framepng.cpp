// Writes a picture given as raw 8-bit RGB on standard input as PNG, through
// the program's own writer: the test harness keeps the last frame it read
// back from a failed case this way.
//   framepng WIDTH HEIGHT OUT.png < RGB
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "png.h"

int main(int argc, char** argv) {
    const long width = argc == 4 ? std::strtol(argv[1], nullptr, 10) : 0;
    const long height = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT OUT.png < RGB\n", argv[0]);
        return 2;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> rgb(pixels * 3);
    if (std::fread(rgb.data(), 1, rgb.size(), stdin) != rgb.size()) {
        std::fprintf(stderr, "%s: fewer than %zu bytes on standard input\n", argv[0], rgb.size());
        return 1;
    }
    std::vector<std::uint8_t> rgba(pixels * 4, 255);
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) rgba[i * 4 + c] = rgb[i * 3 + c];
    }
    if (!korvel::writePngRgba(argv[3], static_cast<int>(width), static_cast<int>(height), rgba.data())) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}

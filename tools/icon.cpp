// Draws the program's icon, the default spiral bands as they look while they
// turn (seven colours lit, seven dark) on a transparent background, at the sizes desktops ask for: icon DIR writes
// DIR/NxN/apps/korvel.png.
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics.h"
#include "headless.h"
#include "png.h"
#include "spiral.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kDisc = 480;  // the bands fill a disc of the screen's height

// Area-averages the disc onto size x size pixels; alpha is the part of each
// pixel the disc covers.
std::vector<std::uint8_t> Scale(const korvel::Screen& screen, int size) {
    const auto rgb = screen.rgbPalette();
    const int left = (korvel::kScreenWidth - kDisc) / 2;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            double r = 0, g = 0, b = 0;
            int inside = 0, all = 0;
            for (int y = j * kDisc / size; y < (j + 1) * kDisc / size; ++y) {
                for (int x = i * kDisc / size; x < (i + 1) * kDisc / size; ++x) {
                    ++all;
                    if (std::hypot(x + 0.5 - kDisc / 2.0, y + 0.5 - kDisc / 2.0) > kDisc / 2.0) continue;
                    ++inside;
                    const std::uint32_t c = rgb[static_cast<std::size_t>(screen.pixel(left + x, y))];
                    r += c >> 16 & 0xFF;
                    g += c >> 8 & 0xFF;
                    b += c & 0xFF;
                }
            }
            std::uint8_t* p = &out[(static_cast<std::size_t>(j) * size + i) * 4];
            if (inside) {
                p[0] = static_cast<std::uint8_t>(std::lround(r / inside));
                p[1] = static_cast<std::uint8_t>(std::lround(g / inside));
                p[2] = static_cast<std::uint8_t>(std::lround(b / inside));
            }
            p[3] = static_cast<std::uint8_t>(std::lround(255.0 * inside / all));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    korvel::headless::reset();
    int d = VGA, m = VGAHI;
    initgraph(&d, &m, "");
    const spirt bands[3] = {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}};
    palettetype pal;
    PreparePalette(&pal);
    for (const spirt& s : bands) DrawSpiral(s, 480, 320, 240);

    for (int size : kSizes) {
        std::string dir = argv[1];
        for (const std::string& part : {std::to_string(size) + "x" + std::to_string(size), std::string("apps")}) {
            dir += "/" + part;
            mkdir(dir.c_str(), 0755);
        }
        const std::vector<std::uint8_t> rgba = Scale(korvel::headless::screen(), size);
        if (!korvel::writePngRgba((dir + "/korvel.png").c_str(), size, size, rgba.data())) {
            std::perror(dir.c_str());
            return 1;
        }
    }
    return 0;
}

// Draws the program's icon with its own renderer: spiral bands as they look
// while they turn (seven colours lit, seven dark) in a disc on a transparent
// background, at the sizes desktops ask for. The small sizes are a design
// of their own, fewer bands with fewer and so thicker arms, as the screen's
// fine arms would blur into grey; every size is drawn on the full screen and
// reduced by area averaging. The web app's maskable icon is the 512 px
// drawing on an opaque black square, the disc within the circle of 80 % of
// its width that every mask leaves whole.
//   icon DIR [SHEET.png]   writes DIR/NxN/apps/korvel.png and
//                          DIR/maskable/korvel.png, and a contact sheet of
//                          the sizes up to 64 px on light and dark grounds.
//   icon --window HEADER   writes the window's own icon, the sizes window
//                          managers show, as _NET_WM_ICON holds them.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics.h"
#include "headless.h"
#include "png.h"
#include "spiral.h"

namespace {

constexpr int kDisc = 480;  // the bands fill a disc of the screen's height

// The program's default bands, as on the screen, and the fewer, thicker
// ones the small sizes are drawn with.
const spirt kDefaultBands[] = {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}};
const spirt kTwoArms[] = {{0, 100, 2, -240, 1}};
const spirt kThreeArms[] = {{0, 100, 3, -270, 1}};
const spirt kThreeArmsTighter[] = {{0, 100, 3, -300, 1}};
const spirt kTwoBands[] = {{0, 45, 3, -270, 1}, {45, 100, 4, -180, -1}};

struct Design {
    const spirt* bands;
    int count;
    int size;
};

template <int N>
constexpr Design design(int size, const spirt (&bands)[N]) {
    return {bands, N, size};
}

const Design kDesigns[] = {
    design(16, kTwoArms),       design(22, kThreeArms),     design(24, kThreeArms),     design(32, kThreeArmsTighter),
    design(48, kTwoBands),      design(64, kDefaultBands),  design(128, kDefaultBands), design(192, kDefaultBands),
    design(256, kDefaultBands), design(512, kDefaultBands),
};

constexpr int kMaskable = 512;
constexpr int kMaskableDisc = 400;  // in the safe circle (409.6 px), its edge pixels too

// A grey rim one icon pixel wide (at least) keeps the dark disc's edge seen
// on dark panels.
constexpr std::uint32_t kRim = 0x808080;
constexpr std::size_t kSheetIcons = 6;  // up to 64 px

using Rgba = std::vector<std::uint8_t>;

void draw(const Design& d) {
    cleardevice();
    palettetype pal;
    PreparePalette(&pal);
    for (int i = 0; i < d.count; ++i) DrawSpiral(d.bands[i], kDisc, 320, 240);
}

// Area-averages the disc onto size x size pixels; alpha is the part of each
// pixel the disc covers. Above the disc's own size (512 px) each pixel
// takes at least the screen pixel it starts on.
Rgba scale(const korvel::Screen& screen, int size) {
    const auto rgb = screen.rgbPalette();
    const int left = (korvel::kScreenWidth - kDisc) / 2;
    const double radius = kDisc / 2.0;
    const double rim = std::max(1.0, size / 64.0) * kDisc / size;
    Rgba out(static_cast<std::size_t>(size) * size * 4);
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            double r = 0, g = 0, b = 0;
            int inside = 0, all = 0;
            const int y0 = j * kDisc / size, x0 = i * kDisc / size;
            for (int y = y0; y < std::max(y0 + 1, (j + 1) * kDisc / size); ++y) {
                for (int x = x0; x < std::max(x0 + 1, (i + 1) * kDisc / size); ++x) {
                    ++all;
                    const double from = std::hypot(x + 0.5 - radius, y + 0.5 - radius);
                    if (from > radius) continue;
                    ++inside;
                    const std::uint32_t c =
                        from > radius - rim ? kRim : rgb[static_cast<std::size_t>(screen.pixel(left + x, y))];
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

// The icon in the middle of a size x size opaque black square.
Rgba onBlack(const Rgba& icon, int iconSize, int size) {
    Rgba out(static_cast<std::size_t>(size) * size * 4);
    const int at = (size - iconSize) / 2;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = &out[(static_cast<std::size_t>(y) * size + x) * 4];
            p[3] = 255;
            const int i = x - at, j = y - at;
            if (i < 0 || j < 0 || i >= iconSize || j >= iconSize) continue;
            const std::uint8_t* s = &icon[(static_cast<std::size_t>(j) * iconSize + i) * 4];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((s[c] * s[3] + 127) / 255);
        }
    }
    return out;
}

// The icons drawn as designs of their own (up to 48 px) at their size and
// four times enlarged, then the 64 px one, in a row on a light ground above
// the same on a dark one.
bool writeSheet(const char* path, const std::vector<Rgba>& icons) {
    constexpr int kGap = 8, kZoom = 4;
    constexpr std::uint8_t kGrounds[2] = {0xF2, 0x2B};
    int width = kGap, rowHeight = 0;
    const std::size_t shown = kSheetIcons;
    for (std::size_t n = 0; n < shown; ++n) {
        const int s = kDesigns[n].size, zoomed = s <= 48 ? s * kZoom : 0;
        width += s + kGap + (zoomed ? zoomed + kGap : 0);
        rowHeight = std::max(rowHeight, std::max(s, zoomed));
    }
    const int height = 2 * (rowHeight + 2 * kGap);
    Rgba sheet(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t ground = kGrounds[y * 2 / height];
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &sheet[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = p[1] = p[2] = ground;
            p[3] = 255;
        }
    }
    auto put = [&](const Rgba& icon, int size, int zoom, int left, int top) {
        for (int y = 0; y < size * zoom; ++y) {
            for (int x = 0; x < size * zoom; ++x) {
                const std::uint8_t* s = &icon[(static_cast<std::size_t>(y / zoom) * size + x / zoom) * 4];
                std::uint8_t* p = &sheet[(static_cast<std::size_t>(top + y) * width + left + x) * 4];
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((s[c] * s[3] + p[c] * (255 - s[3])) / 255);
            }
        }
    };
    for (int half = 0; half < 2; ++half) {
        const int top = half * (rowHeight + 2 * kGap) + kGap;
        int left = kGap;
        for (std::size_t n = 0; n < shown; ++n) {
            const int s = kDesigns[n].size;
            put(icons[n], s, 1, left, top);
            left += s + kGap;
            if (s <= 48) {
                put(icons[n], s, kZoom, left, top);
                left += s * kZoom + kGap;
            }
        }
    }
    return korvel::writePngRgba(path, width, height, sheet.data());
}

// The sizes task bars, window lists and Alt+Tab take from a window.
constexpr int kWindowSizes[] = {16, 32, 48, 64, 128};

// For each size its width, height and ARGB pixels, one array of them.
bool writeWindowIcon(const char* path) {
    std::FILE* out = std::fopen(path, "w");
    if (!out) return false;
    std::fprintf(out, "// Drawn by tools/icon.cpp at build time.\n#include <cstdint>\n\n");
    std::fprintf(out, "namespace korvel {\n\ninline constexpr std::uint32_t kWindowIcon[] = {\n");
    for (const int size : kWindowSizes) {
        const Design* d = std::find_if(std::begin(kDesigns), std::end(kDesigns),
                                       [size](const Design& design) { return design.size == size; });
        draw(*d);
        const Rgba icon = scale(korvel::headless::screen(), size);
        std::fprintf(out, "    %d, %d,", size, size);
        for (std::size_t i = 0; i < icon.size(); i += 4) {
            const unsigned argb = static_cast<unsigned>(icon[i + 3]) << 24 | static_cast<unsigned>(icon[i]) << 16 |
                                  static_cast<unsigned>(icon[i + 1]) << 8 | icon[i + 2];
            std::fprintf(out, "%s0x%08X,", i % 32 == 0 ? "\n    " : " ", argb);
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "};\n\n}  // namespace korvel\n");
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool window = argc == 3 && std::string(argv[1]) == "--window";
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s DIR [SHEET.png] | --window HEADER\n", argv[0]);
        return 2;
    }
    korvel::headless::reset();
    int d = VGA, m = VGAHI;
    initgraph(&d, &m, "");
    if (window) {
        if (writeWindowIcon(argv[2])) return 0;
        std::perror(argv[2]);
        return 1;
    }

    std::vector<Rgba> icons;
    for (const Design& design : kDesigns) {
        draw(design);
        icons.push_back(scale(korvel::headless::screen(), design.size));
        const std::string size = std::to_string(design.size);
        std::string dir = argv[1];
        dir.append("/").append(size).append("x").append(size);
        mkdir(dir.c_str(), 0755);
        dir.append("/apps");
        mkdir(dir.c_str(), 0755);
        if (!korvel::writePngRgba((dir + "/korvel.png").c_str(), design.size, design.size, icons.back().data())) {
            std::perror(dir.c_str());
            return 1;
        }
    }
    draw(kDesigns[std::size(kDesigns) - 1]);
    const std::string maskable = std::string(argv[1]) + "/maskable";
    mkdir(maskable.c_str(), 0755);
    if (!korvel::writePngRgba(
            (maskable + "/korvel.png").c_str(), kMaskable, kMaskable,
            onBlack(scale(korvel::headless::screen(), kMaskableDisc), kMaskableDisc, kMaskable).data())) {
        std::perror(maskable.c_str());
        return 1;
    }
    if (argc == 3 && !writeSheet(argv[2], icons)) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}

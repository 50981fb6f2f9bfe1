// PNG files read back with libpng's own reader: every pixel and the palette
// as written, in the layout the files promise.
#include "png.h"

#include <gtest/gtest.h>
#include <libpng16/png.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "freshgraphics.h"
#include "graphics.h"
#include "headless.h"

namespace {

using korvel::headless::screen;

struct Decoded {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> samples;  // one byte per sample, rows packed
};

// Only plain data in this frame: libpng's errors jump back to the setjmp.
bool readInto(png_structp png, png_infop info, std::FILE* file, Decoded& d) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_get_IHDR(png, info, &d.width, &d.height, &d.bitDepth, &d.colourType, nullptr, nullptr, nullptr);
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &plte, &entries)) d.palette.assign(plte, plte + entries);
    png_set_packing(png);  // small indices one to a byte
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    d.samples.resize(rowBytes * d.height);
    for (png_uint_32 y = 0; y < d.height; ++y) png_read_row(png, &d.samples[y * rowBytes], nullptr);
    png_read_end(png, nullptr);
    return true;
}

Decoded decode(const std::string& path) {
    Decoded d;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return d;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    EXPECT_TRUE(readInto(png, info, file, d)) << "libpng refused " << path;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return d;
}

// CTest runs every case in a process of its own, side by side with the
// others: each process's files get names of their own.
std::string tempPath(const char* name) { return ::testing::TempDir() + std::to_string(getpid()) + "-" + name; }

using PngTest = FreshGraphics;

// Every index on the screen, some of them showing the same colour as a
// lower one (as the dark half of a run does); odd widths and single pixels
// at the edges catch packing two indices to a byte wrongly.
TEST_F(PngTest, ScreenIsSixteenColourIndexedWithItsPalette) {
    for (int c = 0; c < 16; ++c) {
        setfillstyle(1, c);
        bar(c * 40, 0, c * 40 + 38, 479);
        putpixel(c * 40 + 39, c * 7 + 1, 15 - c);
    }
    putpixel(639, 479, 3);
    putpixel(0, 0, 12);
    setpalette(5, 0);    // like index 0
    setpalette(9, 63);   // like index 15
    setpalette(11, 20);  // like index 6
    const std::string path = tempPath("screen.png");
    ASSERT_TRUE(korvel::writePng(screen(), path.c_str()));

    const Decoded d = decode(path);
    EXPECT_EQ(d.width, 640u);
    EXPECT_EQ(d.height, 480u);
    EXPECT_EQ(d.bitDepth, 4);
    EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_PALETTE);
    const auto rgb = screen().rgbPalette();
    ASSERT_EQ(d.palette.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        const png_color& p = d.palette[i];
        EXPECT_EQ(static_cast<std::uint32_t>(p.red << 16 | p.green << 8 | p.blue), rgb[i]) << "entry " << i;
    }
    ASSERT_EQ(d.samples.size(), 640u * 480u);
    long wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int index = screen().pixel(x, y);
            int lowest = 0;
            while (rgb[static_cast<std::size_t>(lowest)] != rgb[static_cast<std::size_t>(index)]) ++lowest;
            const std::uint8_t stored = d.samples[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
            if (stored != lowest && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " stored as " << +stored;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Png, RgbaKeepsEverySampleAndAlpha) {
    const int width = 37, height = 23;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 89 + i / 7);
    const std::string path = tempPath("rgba.png");
    ASSERT_TRUE(korvel::writePngRgba(path.c_str(), width, height, rgba.data()));

    const Decoded d = decode(path);
    EXPECT_EQ(d.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(d.height, static_cast<png_uint_32>(height));
    EXPECT_EQ(d.bitDepth, 8);
    EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_RGBA);
    EXPECT_TRUE(d.palette.empty());
    EXPECT_TRUE(d.samples == rgba);
}

// The icons the build drew, read back as a desktop would: square, on a
// transparent ground, and inside the disc mostly white or black arms. Shrunk
// from the full screen's fine arms, the small sizes were grey all over.
class IconTest : public ::testing::TestWithParam<int> {};

TEST_P(IconTest, ShowsWhiteAndBlackArmsNotGrey) {
    const int size = GetParam();
    const std::string path =
        std::string(KORVEL_ICON_DIR) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/korvel.png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path << ": " << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(size));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(size));
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << image.message;
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(size) * size * 4);

    auto at = [&](int x, int y) { return &rgba[(static_cast<std::size_t>(y) * size + x) * 4]; };
    EXPECT_EQ(at(0, 0)[3], 0) << "the corner is not transparent";
    EXPECT_EQ(at(size / 2, size / 2)[3], 255) << "the centre is not opaque";
    int inside = 0, dark = 0, light = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Off the rim: more than a pixel and a half in from the disc's edge.
            if (std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) > size / 2.0 - 1.5) continue;
            const std::uint8_t* p = at(x, y);
            const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            ++inside;
            dark += luma < 64;
            light += luma > 192;
        }
    }
    EXPECT_GE(dark * 10, inside * 3) << dark << " of " << inside << " pixels dark";
    EXPECT_GE(light * 10, inside * 3) << light << " of " << inside << " pixels light";
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconTest, ::testing::Values(16, 22, 24, 32, 48, 64, 128, 192, 256, 512),
                         [](const auto& info) { return std::to_string(info.param) + "px"; });

// The web app's maskable icon: opaque everywhere (a mask may show any of
// it), black outside the circle of 80 % of its width that every mask keeps,
// the drawing's white and black arms inside.
TEST(MaskableIcon, IsOpaqueWithTheDiscInsideTheSafeCircle) {
    const std::string path = std::string(KORVEL_ICON_DIR) + "/maskable/korvel.png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path << ": " << image.message;
    ASSERT_EQ(image.width, 512u);
    ASSERT_EQ(image.height, 512u);
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << image.message;
    int outsideLit = 0, translucent = 0, dark = 0, light = 0, inside = 0;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 512 + x) * 4];
            translucent += p[3] != 255;
            const double from = std::hypot(x + 0.5 - 256, y + 0.5 - 256);
            if (from > 0.4 * 512) {
                outsideLit += p[0] != 0 || p[1] != 0 || p[2] != 0;
            } else if (from < 0.4 * 512 - 4) {
                const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                ++inside;
                dark += luma < 64;
                light += luma > 192;
            }
        }
    }
    EXPECT_EQ(translucent, 0);
    EXPECT_EQ(outsideLit, 0) << "pixels outside the safe circle are not black";
    EXPECT_GE(dark * 10, inside * 3) << dark << " of " << inside << " pixels dark";
    EXPECT_GE(light * 10, inside * 3) << light << " of " << inside << " pixels light";
}

TEST_F(PngTest, UnwritablePathFailsAndLeavesNothing) {
    const std::string dir = tempPath("no-such-directory/screen.png");
    EXPECT_FALSE(korvel::writePng(screen(), dir.c_str()));
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_FALSE(korvel::writePngRgba(dir.c_str(), 1, 1, pixel));
    EXPECT_EQ(std::fopen(dir.c_str(), "rb"), nullptr);
}

}  // namespace

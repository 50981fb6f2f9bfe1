// The window's converter: every pixel of the canvas at every scale, in 16-
// and 32-bit pixels, with each kind of stores, after drawing and after a
// palette step, and nothing written outside the picture; and where the
// picture goes in the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "presenter.h"
#include "screen.h"

namespace {

using korvel::Canvas;
using korvel::kPaletteSize;
using korvel::kScreenHeight;
using korvel::kScreenWidth;
using korvel::Screen;
using korvel::ScreenConverter;

struct CanvasCase {
    int bytes;
    int scale;
    Canvas::Stores stores;
};

std::string Name(const CanvasCase& s) {
    const char* stores[] = {"Ordinary", "Streaming", "Measured"};
    return std::to_string(s.bytes * 8) + "bit_scale" + std::to_string(s.scale) + "_" +
           stores[static_cast<int>(s.stores)];
}

void PrintTo(const CanvasCase& c, std::ostream* os) { *os << Name(c); }

class ConverterTest : public ::testing::TestWithParam<CanvasCase> {};

// Colours no two indices share, that fit in 16 bits too.
std::array<std::uint32_t, kPaletteSize> Colours(std::uint32_t salt) {
    std::array<std::uint32_t, kPaletteSize> c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint32_t>(0x1000 * i + 0x11 * salt + 1);
    return c;
}

TEST_P(ConverterTest, EveryPixelAtItsScaleAndNothingAround) {
    const CanvasCase s = GetParam();
    Screen screen;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) screen.putPixel(x, y, (x / 3 + y * 5) % 16);

    // A margin of 8 pixels on every side, rows 16-byte aligned, as a window's are.
    const int margin = 8;
    const int pitch = kScreenWidth * s.scale + 2 * margin;
    const int rows = kScreenHeight * s.scale + 2 * margin;
    const std::size_t bytes =
        static_cast<std::size_t>(pitch) * static_cast<std::size_t>(rows) * static_cast<std::size_t>(s.bytes);
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0xEE, bytes);
    const auto at = [&](int x, int y) {
        const std::size_t i =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch) + static_cast<std::size_t>(x);
        if (s.bytes == 2) return static_cast<std::uint32_t>(reinterpret_cast<std::uint16_t*>(memory)[i]);
        return reinterpret_cast<std::uint32_t*>(memory)[i];
    };
    const std::uint32_t untouched = s.bytes == 2 ? 0xEEEEu : 0xEEEEEEEEu;
    const Canvas canvas{memory + (static_cast<std::size_t>(margin) * static_cast<std::size_t>(pitch) + margin) *
                                     static_cast<std::size_t>(s.bytes),
                        pitch, s.scale, s.bytes, s.stores};
    ScreenConverter converter;

    // A new picture, then palette steps that change one entry each: enough
    // conversions for a measured canvas to time both kinds of stores.
    for (std::uint32_t step = 0; step < 8; ++step) {
        const auto colours = Colours(step);
        const auto written = converter.update(screen, colours, canvas);
        ASSERT_FALSE(written.empty()) << "step " << step;
        int wrong = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < pitch; ++x) {
                const int sx = (x - margin) / s.scale;
                const int sy = (y - margin) / s.scale;
                const bool inside = x >= margin && y >= margin && sx < kScreenWidth && sy < kScreenHeight;
                const std::uint32_t want = inside ? colours[static_cast<std::size_t>(screen.pixel(sx, sy))] : untouched;
                if (at(x, y) != want && ++wrong <= 3) {
                    ADD_FAILURE() << "step " << step << " at " << x << "," << y << ": " << std::hex << at(x, y)
                                  << " not " << want;
                }
            }
        }
        ASSERT_EQ(wrong, 0) << "step " << step;
    }
    EXPECT_TRUE(converter.update(screen, Colours(7), canvas).empty()) << "nothing changed, nothing written";
    // Scales beyond 4 have no streaming path, so nothing to choose there.
    if (s.stores == Canvas::Stores::Measured && s.scale <= 4) {
        EXPECT_NE(converter.chosenStores(), Canvas::Stores::Measured) << "both kinds timed, one chosen";
    }
    std::free(memory);
}

std::vector<CanvasCase> Setups() {
    std::vector<CanvasCase> all;
    for (int bytes : {2, 4})
        for (int scale : {1, 2, 3, 4, 5})
            for (auto stores : {Canvas::Stores::Ordinary, Canvas::Stores::Streaming, Canvas::Stores::Measured})
                all.push_back({bytes, scale, stores});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Canvases, ConverterTest, ::testing::ValuesIn(Setups()),
                         [](const auto& info) { return Name(info.param); });

// Where the picture goes in the window: the largest whole scale, never past
// the most a display shows, centred; 4:3 below 1x.
TEST(FitScreen, LargestWholeScaleUpToTheMostCentred) {
    struct Case {
        int w, h, most;
        SDL_Rect place;
    };
    const Case cases[] = {
        {640, 480, 0, {0, 0, 640, 480}},
        {1000, 800, 0, {180, 160, 640, 480}},
        {1920, 1080, 0, {320, 60, 1280, 960}},
        {1920, 1080, 1, {640, 300, 640, 480}},
        {20000, 20000, 0, {80, 2560, 19840, 14880}},
        {20000, 20000, 2, {9360, 9520, 1280, 960}},
        {1280, 20000, 2, {0, 9520, 1280, 960}},
        {320, 200, 2, {27, 0, 266, 200}},
    };
    for (const Case& c : cases) {
        const SDL_Rect place = korvel::fitScreen(c.w, c.h, c.most);
        EXPECT_TRUE(place.x == c.place.x && place.y == c.place.y && place.w == c.place.w && place.h == c.place.h)
            << c.w << "x" << c.h << " at most " << c.most << ": " << place.w << "x" << place.h << " at " << place.x
            << "," << place.y;
    }
}

}  // namespace

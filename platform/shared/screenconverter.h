// From the screen's palette indices to a canvas of 16- or 32-bit colours at a
// whole scale, converting only what changed: the part of every backend that
// draws the picture into memory of its own or its display's.
#ifndef KORVEL_PLATFORM_SCREENCONVERTER_H
#define KORVEL_PLATFORM_SCREENCONVERTER_H

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "screen.h"

namespace korvel {

// A buffer of 16- or 32-bit pixels the screen is drawn into at a whole scale.
struct Canvas {
    void* pixels;
    int pitch;  // in pixels
    int scale;
    int bytes = 4;  // per pixel: 4, or 2 for a 15- or 16-bit window
    // How 32-bit pixels are written: streaming stores go past the cache,
    // which pays where the canvas is larger than the cache and another
    // process (the X server) reads it; elsewhere, or on processors whose
    // streaming stores are slow, ordinary stores win. Measured: each kind is
    // timed on the first conversions and the faster one kept.
    enum class Stores { Ordinary, Streaming, Measured };
    Stores stores = Stores::Ordinary;
};

// Keeps a canvas in step with the screen and converts only what changed: all
// of it after drawing, or after a palette change only the runs of pixels
// whose colour changed.
class ScreenConverter {
public:
    static constexpr int kRun = 8;  // pixels converted together after a palette change
    static constexpr int kRunsPerRow = kScreenWidth / kRun;

    struct Rows {
        int first = 0, last = 0;  // screen rows rewritten, [first, last)
        bool empty() const { return first >= last; }
    };
    // colours: the 16 palette colours in the canvas's pixel format.
    Rows update(const Screen& screen, const std::array<std::uint32_t, kPaletteSize>& colours, const Canvas& canvas);
    // The canvas lost its contents (new surface, new texture).
    void invalidate() { valid_ = false; }

    // The stores a Measured canvas gets from now on, or Measured while
    // both kinds are still being timed.
    Canvas::Stores chosenStores() const;

private:
    void findRunColours(const Screen& screen);
    bool streamNext(const Canvas& canvas);
    void timed(bool stream, std::chrono::nanoseconds took, int runs);

    // Timings of the store kinds (0 ordinary, 1 streaming) on this canvas.
    static constexpr int kTrials = 3;
    struct StoreTrials {
        const void* pixels = nullptr;
        int pitch = 0, scale = 0;
        std::array<int, 2> count{};
        std::array<double, 2> best{};  // fastest nanoseconds per run written
    };
    StoreTrials trials_;

    bool valid_ = false;
    std::uint64_t pixelVersion_ = 0;
    std::array<std::uint32_t, kPaletteSize> colours_{};
    // For each run of kRun pixels, which indices it holds (bit i: index i);
    // worked out when a palette change first needs it after drawing.
    std::vector<std::uint16_t> runColours_ = std::vector<std::uint16_t>(kRunsPerRow * kScreenHeight);
    bool runColoursValid_ = false;
    std::uint64_t runColoursVersion_ = 0;
};

}  // namespace korvel

#endif

// The drawing's way to the screen in the tests' build: each point that
// lands on the screen goes into a hash before it is drawn.
#include "seam.h"

#include "graphics.h"
#include "spiral_band.h"

namespace {

const std::uint64_t hashstart = 14695981039346656037u;
std::uint64_t pointshash = hashstart;

void Seen(int offset, int col) {
    pointshash =
        (pointshash ^ (static_cast<std::uint64_t>(offset) << 8 ^ static_cast<std::uint8_t>(col))) * 1099511628211u;
}

}  // namespace

void Plot(int x, int y, int col) {
    if (x >= 0 && x <= getmaxx() && y >= 0 && y <= getmaxy()) Seen(y * (getmaxx() + 1) + x, col);
    putpixel(x, y, col);
}

void Plots(const int* packed, int n) {
    const int pixels = (getmaxx() + 1) * (getmaxy() + 1);
    for (int i = 0; i < n; i++) {
        const int offset = packed[i] & ((1 << PIXELCOLORSHIFT) - 1);
        if (offset < pixels) Seen(offset, packed[i] >> PIXELCOLORSHIFT);
    }
    putpixels(packed, n);
}

std::uint64_t SpiralPointsHash() {
    const std::uint64_t h = pointshash;
    pointshash = hashstart;
    return h;
}

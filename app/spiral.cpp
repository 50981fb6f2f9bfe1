#include "spiral.h"

#include <cmath>

namespace {

// The drawing's constants, as doubles: the loops add and compare doubles.
const double pi = 3.141592653589793;
const double spacing = 0.7;
const double smallest = 0.5;

// Distance from the centre beyond which no point can land on the screen.
// Coordinates are truncated toward zero, so the screen spans (-1, max + 1);
// one more pixel covers rounding.
double Reach(int midx, int midy) {
    const double dx = std::fmax(midx + 1.0, getmaxx() + 1.0 - midx);
    const double dy = std::fmax(midy + 1.0, getmaxy() + 1.0 - midy);
    return std::sqrt(dx * dx + dy * dy) + 1.0;
}

// Integer part of an extended value as a 16-bit coordinate; false when it
// does not fit, which is a point far off the screen.
bool Coord(long double v, int* c) {
    if (!(v > -32769.0L && v < 32768.0L)) return false;
    *c = static_cast<int>(v);
    return true;
}

}  // namespace

long DrawSpiral(spirt s, int resy, int midx, int midy) {
    const long double twopi = 2 * static_cast<long double>(pi);
    const double stop = s.stop / 200.0L * resy;
    const double start = s.start / 200.0L * resy;
    const int dir = s.direc;
    const double reach = Reach(midx, midy);
    long pts = 0;

    for (double dst = start; dst < stop; dst = static_cast<double>(dst + static_cast<long double>(spacing))) {
        // The circles only grow: once one lies wholly off the screen, so do the rest.
        if (dst > reach) break;
        if (dst < smallest) continue;
        const double dang = static_cast<double>(static_cast<long double>(spacing) / dst);
        const double tang = static_cast<double>(s.twist * ((static_cast<long double>(dst) - start) / (static_cast<long double>(stop) - start)) * 2 *
                                                static_cast<long double>(pi) / 360);
        for (double ang = 0; ang < twopi; ang = static_cast<double>(ang + static_cast<long double>(dang))) {
            const int col = static_cast<int>(static_cast<long>(s.arms * (ang / twopi) * 14) % 14 + 1);
            long double sn, cs;
            sincosl(dir * static_cast<long double>(ang) + tang, &sn, &cs);
            int x, y;
            ++pts;
            if (Coord(cs * dst + midy, &y) && Coord(sn * dst + midx, &x)) putpixel(x, y, col);
        }
    }
    return pts;
}

void PreparePalette(palettetype* pal) {
    getpalette(pal);
    for (int i = 1; i <= 14; i++) setpalette(i, i < 8 ? pal->colors[0] : pal->colors[15]);
}

void AnimatePalette(const palettetype* pal, short steps, short sweeps) {
    int col = 1;
    int i;
    for (;;) {
        i = 0;
        do {
            setpalette(col, pal->colors[15]);
            setpalette((col + 6) % 14 + 1, pal->colors[0]);
            col = col % 14 + 1;
            i++;
        } while (i < steps);
        if (kbhit()) break;
        i = 0;
        do {
            WaitRetrace();
            i++;
        } while (i < sweeps);
    }
    setallpalette(pal);
}

void WaitRetrace() { waitrefresh(); }

// What the picture's definition (spiral.cpp) and the certified fast path
// (spiral_fast.cpp) share: a band and a circle as the loops use them, the
// loops' step, and one point as the picture defines it.
#ifndef KORVEL_APP_SPIRAL_BAND_H
#define KORVEL_APP_SPIRAL_BAND_H

#include <cfloat>

#include "graphics.h"
#include "x87.h"

// The drawing's extended precision: the FPU's own where there is one, else
// the same in software (the page's WebAssembly).
#if LDBL_MANT_DIG == 64
typedef long double extt;
#else
typedef x87t extt;
#endif

// The drawing's constants, as doubles: the loops add and compare doubles.
const double pi = 3.141592653589793;
// Twice the double pi is a double again, so one turn compares alike in
// either precision.
const double twopi = 2 * pi;

// A band's settings as the loops use them.
struct bandt {
    double start;
    double stop;
    int dir;
    int arms;
    int twist;
    int midx;
    int midy;
    double reach;   // radius past which nothing more is seen
    double offset;  // how far the centre lies from the origin, either way
};

// One circle: its radius, angle step and turn.
struct circt {
    double dst;
    double dang;
    double tang;
    bool fits;  // every point surely has 16-bit coordinates
};

// The stored double of the extended sum v + by: how the drawing's loops step.
inline double Step(double v, double by) { return static_cast<double>(extt(v) + extt(by)); }

// The drawing's way to the screen: one point, or points packed as offset |
// colour << PIXELCOLORSHIFT. The tests' build also keeps a hash of the
// points that land on the screen (seam.h, seam.cpp).
#ifdef KORVEL_SEAM
void Plot(int x, int y, int col);
void Plots(const int* packed, int n);
#else
inline void Plot(int x, int y, int col) { putpixel(x, y, col); }
inline void Plots(const int* packed, int n) { putpixels(packed, n); }
#endif

// One point of circle c at angle ang as the picture defines it, in
// extended precision; false when a coordinate does not fit in 16 bits.
bool ExactPoint(const bandt& b, const circt& c, double ang, int* x, int* y, int* col);

#endif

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

// Sine and cosine in extended precision. On x86 the FPU's own instruction
// gives the library's results for these arguments (well inside its range,
// |a| < 2^63) at a seventh of the cost.
inline void SinCos(long double a, long double* sn, long double* cs) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__("fsincos" : "=t"(*cs), "=u"(*sn) : "0"(a));
#else
    sincosl(a, sn, cs);
#endif
}

// Integer part of an extended value as a 16-bit coordinate; false when it
// does not fit, which is a point far off the screen.
bool Coord(long double v, int* c) {
    if (!(v > -32769.0L && v < 32768.0L)) return false;
    *c = static_cast<int>(v);
    return true;
}

// Points wait here and go to the screen in bunches: a call in the inner loop
// would make the compiler save every live extended value around it.
struct pointbuf {
    short x[512];
    short y[512];
    unsigned char col[512];
    int n;
};

void Flush(pointbuf* b) {
    for (int i = 0; i < b->n; i++) putpixel(b->x[i], b->y[i], b->col[i]);
    b->n = 0;
}

}  // namespace

// With SSE3 an extended value converts to an integer by fisttp, without
// switching the FPU's rounding mode for every point.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)  // clang 14 hides the clones from other files
__attribute__((target_clones("sse3", "default")))
#endif
long DrawSpiral(spirt s, int resy, int midx, int midy) {
    const long double twopi = 2 * static_cast<long double>(pi);
    const double stop = s.stop / 200.0L * resy;
    const double start = s.start / 200.0L * resy;
    const int dir = s.direc;
    const double reach = Reach(midx, midy);
    const double offset = std::fmax(std::fabs(static_cast<double>(midx)), std::fabs(static_cast<double>(midy)));
    pointbuf b;
    b.n = 0;
    long pts = 0;

    for (double dst = start; dst < stop; dst = static_cast<double>(dst + static_cast<long double>(spacing))) {
        // The circles only grow: once one lies wholly off the screen, so do the rest.
        if (dst > reach) break;
        if (dst < smallest) continue;
        // Whether every point of this circle surely has 16-bit coordinates.
        const bool fits = dst + offset < 32000;
        const double dang = static_cast<double>(static_cast<long double>(spacing) / dst);
        const double tang = static_cast<double>(
            s.twist * ((static_cast<long double>(dst) - start) / (static_cast<long double>(stop) - start)) * 2 *
            static_cast<long double>(pi) / 360);
        for (double ang = 0; ang < twopi; ang = static_cast<double>(ang + static_cast<long double>(dang))) {
            const int col = static_cast<int>(s.arms * (ang / twopi) * 14) % 14 + 1;
            long double sn, cs;
            SinCos(dir * static_cast<long double>(ang) + tang, &sn, &cs);
            const long double fy = cs * dst + midy;
            const long double fx = sn * dst + midx;
            int x, y;
            ++pts;
            if (fits) {
                x = static_cast<int>(fx);
                y = static_cast<int>(fy);
            } else if (!Coord(fy, &y) || !Coord(fx, &x)) {
                continue;
            }
            b.x[b.n] = static_cast<short>(x);
            b.y[b.n] = static_cast<short>(y);
            b.col[b.n] = static_cast<unsigned char>(col);
            if (++b.n == 512) Flush(&b);
        }
    }
    Flush(&b);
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

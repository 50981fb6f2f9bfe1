// The picture as defined: bands of circles 0.7 pixels apart, each circle's
// points 0.7 pixels apart along it, every point's position and colour in
// extended precision and truncated. Circles that fit go to the certified
// fast path (spiral_fast.cpp), which draws the same points.
#include "spiral.h"

#include <cfloat>
#include <cmath>

#include "sincos.h"
#include "spiral_band.h"
#include "spiral_fast.h"
#include "turn.h"

namespace {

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

bandt Band(spirt s, int resy, int midx, int midy) {
    bandt b;
    b.stop = s.stop / 200.0L * resy;
    b.start = s.start / 200.0L * resy;
    b.dir = s.direc;
    b.arms = s.arms;
    b.twist = s.twist;
    b.midx = midx;
    b.midy = midy;
    b.reach = Reach(midx, midy);
    b.offset = std::fmax(std::fabs(static_cast<double>(midx)), std::fabs(static_cast<double>(midy)));
    return b;
}

circt Circle(const bandt& b, double dst) {
    circt c;
    c.dst = dst;
#if LDBL_MANT_DIG == 113
    // A quotient of doubles lies 2^-107 or more from every midpoint between
    // doubles (relative to it), so a quad's quotient, within 2^-113 of it,
    // rounds to the double's own.
    c.dang = spacing / dst;
    c.tang = Turn<long double>(b.twist, dst, b.start, b.stop, pi);
#else
    c.dang = static_cast<double>(static_cast<long double>(spacing) / dst);
    c.tang = ExtendedTurn<long double>(b.twist, dst, b.start, b.stop, pi);
#endif
    c.fits = dst + b.offset < 32000;
    return c;
}

inline bool Point(const bandt& b, const circt& c, double ang, int* x, int* y, int* col) {
    *col = static_cast<int>(b.arms * (ang / static_cast<long double>(twopi)) * 14) % 14 + 1;
    long double sn, cs;
    SinCosExtended(b.dir * static_cast<long double>(ang) + c.tang, &sn, &cs);
    const long double fy = cs * c.dst + b.midy;
    const long double fx = sn * c.dst + b.midx;
    if (c.fits) {
        *x = static_cast<int>(fx);
        *y = static_cast<int>(fy);
        return true;
    }
    return Coord(fy, y) && Coord(fx, x);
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
    for (int i = 0; i < b->n; i++) Plot(b->x[i], b->y[i], b->col[i]);
    b->n = 0;
}

// With SSE3 an extended value converts to an integer by fisttp, without
// switching the FPU's rounding mode for every point.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)  // clang 14 hides the clones from other files
__attribute__((target_clones("sse3", "default")))
#endif
long ExactCircle(const bandt& b, const circt& c, pointbuf* buf) {
    long pts = 0;
    for (double ang = 0; ang < twopi; ang = Step(ang, c.dang)) {
        int x, y, col;
        ++pts;
        if (!Point(b, c, ang, &x, &y, &col)) continue;
        buf->x[buf->n] = static_cast<short>(x);
        buf->y[buf->n] = static_cast<short>(y);
        buf->col[buf->n] = static_cast<unsigned char>(col);
        if (++buf->n == 512) Flush(buf);
    }
    return pts;
}

// The circles of one band, each on the certified path where it can take it
// (fast) or on the exact one, the points in drawing order either way.
long DrawBand(spirt s, int resy, int midx, int midy, bool fast) {
    const bandt b = Band(s, resy, midx, midy);
    fast = fast && FastTakes(b);
    pointbuf buf;
    buf.n = 0;
    long pts = 0;
    for (double dst = b.start; dst < b.stop; dst = QuickStep(dst, spacing)) {
        // The circles only grow: once one lies wholly off the screen, so do the rest.
        if (dst > b.reach) break;
        if (dst < smallest) continue;
        const circt c = Circle(b, dst);
        if (fast && c.fits) {
            Flush(&buf);  // earlier circles' points first
            pts += FastCircle(b, c);
        } else {
            pts += ExactCircle(b, c, &buf);
        }
    }
    Flush(&buf);
    return pts;
}

}  // namespace

bool ExactPoint(const bandt& b, const circt& c, double ang, int* x, int* y, int* col) {
    return Point(b, c, ang, x, y, col);
}

long DrawSpiral(spirt s, int resy, int midx, int midy) { return DrawBand(s, resy, midx, midy, true); }

long DrawSpiralExact(spirt s, int resy, int midx, int midy) { return DrawBand(s, resy, midx, midy, false); }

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

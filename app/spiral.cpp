// The picture as defined: bands of circles 0.7 pixels apart, each circle's
// points 0.7 pixels apart along it, every point's position and colour in
// the x87's extended precision and truncated (the FPU's own, or the same
// in software where there is none: x87.h). Circles that fit go to the
// certified fast path (spiral_fast.cpp), which draws the same points.
#include "spiral.h"

#include <cmath>
#include <type_traits>

#include "seam.h"
#include "sincos.h"
#include "spiral_band.h"
#include "spiral_fast.h"
#include "turn.h"
#include "x87.h"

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
template <class Ext>
bool Coord(Ext v, int* c) {
    if (!(v > Ext(-32769) && v < Ext(32768))) return false;
    *c = static_cast<int>(v);
    return true;
}

template <class Ext>
bandt Band(spirt s, int resy, int midx, int midy) {
    bandt b;
    b.stop = static_cast<double>(Ext(s.stop) / Ext(200) * resy);
    b.start = static_cast<double>(Ext(s.start) / Ext(200) * resy);
    b.dir = s.direc;
    b.arms = s.arms;
    b.twist = s.twist;
    b.midx = midx;
    b.midy = midy;
    b.reach = Reach(midx, midy);
    b.offset = std::fmax(std::fabs(static_cast<double>(midx)), std::fabs(static_cast<double>(midy)));
    return b;
}

template <class Ext>
circt Circle(const bandt& b, double dst) {
    circt c;
    c.dst = dst;
    c.dang = static_cast<double>(Ext(spacing) / Ext(dst));
    // The FPU computes the turn's expression at once; in software the pairs
    // of doubles give it at a fraction of the cost (turn.h).
    if constexpr (std::is_same<Ext, long double>::value) {
        c.tang = ExtendedTurn<Ext>(b.twist, dst, b.start, b.stop, pi);
    } else {
        c.tang = Turn<Ext>(b.twist, dst, b.start, b.stop, pi);
    }
    c.fits = dst + b.offset < 32000;
    return c;
}

template <class Ext>
inline bool Point(const bandt& b, const circt& c, double ang, int* x, int* y, int* col) {
    *col = static_cast<int>(b.arms * (Ext(ang) / Ext(twopi)) * 14) % 14 + 1;
    Ext sn, cs;
    SinCosExtended(b.dir * Ext(ang) + c.tang, &sn, &cs);
    const Ext fy = cs * c.dst + b.midy;
    const Ext fx = sn * c.dst + b.midx;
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

template <class Ext>
inline long ExactPoints(const bandt& b, const circt& c, pointbuf* buf) {
    long pts = 0;
    for (double ang = 0; ang < twopi; ang = Step(ang, c.dang)) {
        int x, y, col;
        ++pts;
        if (!Point<Ext>(b, c, ang, &x, &y, &col)) continue;
        buf->x[buf->n] = static_cast<short>(x);
        buf->y[buf->n] = static_cast<short>(y);
        buf->col[buf->n] = static_cast<unsigned char>(col);
        if (++buf->n == 512) Flush(buf);
    }
    return pts;
}

// With SSE3 an extended value converts to an integer by fisttp, without
// switching the FPU's rounding mode for every point.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)  // clang 14 hides the clones from other files
__attribute__((target_clones("sse3", "default")))
#endif
long ExactCircle(const bandt& b, const circt& c, pointbuf* buf) {
    return ExactPoints<extt>(b, c, buf);
}

// The circles of one band, each on the certified path where it can take it
// (fast) or on the exact one in Ext, the points in drawing order either way.
template <class Ext>
long DrawBand(spirt s, int resy, int midx, int midy, bool fast) {
    const bandt b = Band<Ext>(s, resy, midx, midy);
    fast = fast && FastTakes(b);
    pointbuf buf;
    buf.n = 0;
    long pts = 0;
    for (double dst = b.start; dst < b.stop; dst = QuickStep(dst, spacing)) {
        // The circles only grow: once one lies wholly off the screen, so do the rest.
        if (dst > b.reach) break;
        if (dst < smallest) continue;
        const circt c = Circle<Ext>(b, dst);
        if (fast && c.fits) {
            Flush(&buf);  // earlier circles' points first
            pts += FastCircle(b, c);
        } else {
            if constexpr (std::is_same<Ext, extt>::value) {
                pts += ExactCircle(b, c, &buf);
            } else {
                pts += ExactPoints<Ext>(b, c, &buf);
            }
        }
    }
    Flush(&buf);
    return pts;
}

}  // namespace

bool ExactPoint(const bandt& b, const circt& c, double ang, int* x, int* y, int* col) {
    return Point<extt>(b, c, ang, x, y, col);
}

long DrawSpiral(spirt s, int resy, int midx, int midy) { return DrawBand<extt>(s, resy, midx, midy, true); }

long DrawSpiralExact(spirt s, int resy, int midx, int midy) { return DrawBand<extt>(s, resy, midx, midy, false); }

#ifdef KORVEL_SEAM
long DrawSpiralInSoftware(spirt s, int resy, int midx, int midy) { return DrawBand<x87t>(s, resy, midx, midy, false); }
#endif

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

#include "spiral.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sincos.h"

namespace {

// The drawing's constants, as doubles: the loops add and compare doubles.
const double pi = 3.141592653589793;
const double spacing = 0.7;
const double smallest = 0.5;
// Twice the double pi is a double again, so one turn compares alike in
// either precision.
const double twopi = 2 * pi;
const double unit = 0x1p-53;  // relative rounding error of a double

// Scale on the fast path's error bounds (1 keeps the picture exact).
double boundscale = 1;
long fallbacks = 0;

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

// One circle: its radius, angle step and turn.
struct circt {
    double dst;
    double dang;
    double tang;
    bool fits;  // every point surely has 16-bit coordinates
};

circt Circle(const bandt& b, double dst) {
    circt c;
    c.dst = dst;
    c.dang = static_cast<double>(static_cast<long double>(spacing) / dst);
    c.tang = static_cast<double>(
        b.twist * ((static_cast<long double>(dst) - b.start) / (static_cast<long double>(b.stop) - b.start)) * 2 *
        static_cast<long double>(pi) / 360);
    c.fits = dst + b.offset < 32000;
    return c;
}

// One point as the picture defines it, in extended precision; false when a
// coordinate does not fit in 16 bits.
inline bool ExactPoint(const bandt& b, const circt& c, double ang, int* x, int* y, int* col) {
    *col = static_cast<int>(b.arms * (ang / static_cast<long double>(twopi)) * 14) % 14 + 1;
    long double sn, cs;
    SinCos(b.dir * static_cast<long double>(ang) + c.tang, &sn, &cs);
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
    for (int i = 0; i < b->n; i++) putpixel(b->x[i], b->y[i], b->col[i]);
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
        if (!ExactPoint(b, c, ang, &x, &y, &col)) continue;
        buf->x[buf->n] = static_cast<short>(x);
        buf->y[buf->n] = static_cast<short>(y);
        buf->col[buf->n] = static_cast<unsigned char>(col);
        if (++buf->n == 512) Flush(buf);
    }
    return pts;
}

// The angles of one circle, in order, a run at a time. Each is the stored
// double of the extended sum of the one before and dang. While the sum stays
// in one binade of width w, it lies on the grid w / 2^52 and its rounding
// depends on dang and, at a tie, on the evenness of the angle's last bit
// alone; so one step repeats unchanged when it is even in grid units or when
// it is the same from an odd and an even angle, and a run of angles is
// first + k × step, exactly.
struct anglerun {
    double next;  // the next angle, not yet given
    double dang;
};

// Angles first + k × step for k < count; a step of 0 marks a single angle
// that follows no common step.
struct runt {
    double first;
    double step;
    int count;
};

// The circle's next run; false past a full turn.
bool NextRun(anglerun* r, runt* run) {
    const double ang = r->next;
    if (!(ang < twopi)) return false;
    const double after = QuickStep(ang, r->dang);
    // The binade's foot: the angle with its mantissa cleared.
    std::uint64_t bits, afterbits;
    std::memcpy(&bits, &ang, sizeof bits);
    std::memcpy(&afterbits, &after, sizeof afterbits);
    const std::uint64_t footbits = bits & 0x7ff0000000000000u;
    double foot;
    std::memcpy(&foot, &footbits, sizeof foot);
    const double top = 2 * foot;
    const double d = after - ang;
    // On one grid, the step is even in grid units when both angles' last
    // bits agree.
    const bool even = ((bits ^ afterbits) & 1) == 0;
    if (ang > 0 && after < top && (even || QuickStep(after, r->dang) - after == d)) {
        // Angles of the run below both the binade's top and a full turn.
        const double limit = std::min(top, twopi);
        double k = std::ceil((limit - ang) / d);
        while (k > 1 && ang + (k - 1) * d >= limit) k--;
        while (ang + k * d < limit) k++;
        k = std::min(k, 0x1p30);  // a longer run goes on as the next
        *run = {ang, d, static_cast<int>(k)};
        r->next = QuickStep(ang + (k - 1) * d, r->dang);
    } else {
        *run = {ang, 0, 1};
        r->next = after;
    }
    return true;
}

// What the fast path needs of one circle, with the largest distance of each
// value it computes from the extended-precision one.
struct fastt {
    double dir;
    double tang;
    double dst;
    double midx;
    double midy;
    double kc;  // colour value per radian
    double ex;  // bound on a coordinate
    double ev;  // bound on the colour value
    unsigned maxx;
    unsigned maxy;
    int width;
};

// A coordinate sn × dst + mid in double against the same in extended
// precision, from the sine or cosine on. The sine or cosine of a block's
// point is a sum of two products of routine results, each within ulps ×
// 2^-52 (absolute, for results up to 1): four such errors and three
// roundings; then the argument rounded to double (the sine moves no more
// than its argument), the reference's own error (within 2^-60 for these
// arguments, plus the x87's 66-bit pi in the reduction), and the product
// and the sum rounded in either precision. The last term keeps mid ±
// bound, rounded, outside the true interval. Where the machine has fused
// multiply-adds the compiler may use them, which only drops roundings.
double CoordBound(const circt& c, int mid, double ulps) {
    const double amax = twopi + std::fabs(c.tang);
    const double es = 4 * ulps * 2 * unit + 3 * unit + amax * unit + amax * 0x1p-62 + 0x1p-60;
    const double span = 2 * c.dst + std::fabs(static_cast<double>(mid));
    const double e = (c.dst * es + (unit + 0x1p-64) * span) * 1.001;
    return (e + 2 * unit * (span + 1)) * boundscale;
}

fastt Fast(const bandt& b, const circt& c) {
    fastt f;
    f.dir = b.dir;
    f.tang = c.tang;
    f.dst = c.dst;
    f.midx = b.midx;
    f.midy = b.midy;
    f.kc = b.arms * 14.0 / twopi;
    const double ulps = SinCosUlps();
    f.ex = std::fmax(CoordBound(c, b.midx, ulps), CoordBound(c, b.midy, ulps));
    // Two roundings in double, three in extended, and the margin.
    f.ev = b.arms * 14.0 * 6 * unit * boundscale;
    f.maxx = static_cast<unsigned>(getmaxx());
    f.maxy = static_cast<unsigned>(getmaxy());
    f.width = getmaxx() + 1;
    return f;
}

// A block's points are drawn with the sine and cosine of its first point,
// from the routine, and a table of the circle's turns 0, dang, ...,
// (turn - 1) × dang by the angle-sum rule. Where a run's step is not dang
// the arguments are off by j times the difference, which the block's bound
// takes in.
const int turn = 32;
// Blocks wait a batch at a time for the sine and cosine of their first
// points, and are drawn together.
const int batch = 32;

// The circle's table of turns.
struct tablet {
    double ts[turn];
    double tc[turn];
    double j[turn];  // 0, 1, ...: loaded, they cost less than converted
};

// Blocks waiting: the first point's angle and sine-cosine argument and
// their sine and cosine, the step, the number of points, the bound on a
// coordinate; and, once computed, how many of its points go to the screen
// (none for a block wholly off it).
struct blockst {
    double first[batch], arg[batch], step[batch], ex[batch];
    double bs[batch], bc[batch];
    int count[batch], shown[batch];
    int n;
};

const int unsureflag = 1 << 30;
// An offset past any screen, which putpixels passes over.
const int offscreen = (1 << PIXELCOLORSHIFT) - 1;

// One point from its sine and cosine in double: packed for drawing when its
// integer parts are surely those of the extended values, whatever the
// error within the bounds ex (x), ey (y) and f.ev (the colour value).
inline int Put(const fastt& f, double ang, double sn, double cs, double ex, double ey) {
    const double fx = sn * f.dst + f.midx;
    const double fy = cs * f.dst + f.midy;
    const double fv = ang * f.kc;
    const int x = static_cast<int>(fx - ex);
    const int y = static_cast<int>(fy - ey);
    // The value's integer part is below 1500 × 14, where dividing by 14
    // is multiplying by 37450 / 2^19. Lanes past a block's last point may
    // run past a full turn: the cap keeps their unused arithmetic in range.
    const int v = std::min(static_cast<int>(fv - f.ev), 1500 * 14);
    const int col = v - (v * 37450 >> 19) * 14 + 1;
    const bool sx = SureTruncation(fx, ex), sy = SureTruncation(fy, ey), sv = SureTruncation(fv, f.ev);
    const bool seen = (static_cast<unsigned>(x) <= f.maxx) & (static_cast<unsigned>(y) <= f.maxy);
    return !(sx & sy & sv) ? unsureflag : seen ? (y * f.width + x) | col << PIXELCOLORSHIFT : offscreen;
}

#ifdef __wasm_simd128__
#include "spiral_simd128.h"
#endif

// The waiting blocks' points, packed for drawing into put, all turn lanes
// of each, the next block starting where the points of one end; gives
// their number, and in any the packed values or'ed together. A block lies
// within turn × 0.7 pixels of its first point, so when that is far enough
// off the screen the block is left out. The fast path's data comes by
// value, where the stores cannot reach it for all the compiler knows, so
// that the loops over points are vectorised.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
int Blocks(const fastt f, const tablet t, blockst* bl, int* put, int* any) {
    SinCosMany(bl->arg, bl->bs, bl->bc, bl->n);
    const double margin = turn;
    const double right = f.maxx + margin, bottom = f.maxy + margin;
    int n = 0;
    for (int q = 0; q < bl->n; q++) {
        double bs = bl->bs[q], bc = bl->bc[q];
        const double first = bl->first[q], step = bl->step[q], ex = bl->ex[q];
        int* p = put + n;
        const double bx = bs * f.dst + f.midx, by = bc * f.dst + f.midy;
        if (bx < -margin || bx > right || by < -margin || by > bottom) {
            bl->shown[q] = 0;
            continue;
        }
        const bool zero = bl->arg[q] == 0;
        if (zero) {
            // Both precisions have sine 0 and cosine 1 exactly.
            bs = 0;
            bc = 1;
        }
#ifdef __wasm_simd128__
        PutBlock(f, t, first, step, bs, bc, ex, p);
#else
        for (int j = 0; j < turn; j++) {
            const double sn = bs * t.tc[j] + bc * t.ts[j];
            const double cs = bc * t.tc[j] - bs * t.ts[j];
            p[j] = Put(f, first + t.j[j] * step, sn, cs, ex, ex);
        }
#endif
        // There x is the centre, exactly.
        if (zero) p[0] = Put(f, first, 0, 1, 0, ex);
        bl->shown[q] = bl->count[q];
        n += bl->count[q];
    }
    int or_ = 0;
    for (int i = 0; i < n; i++) or_ |= put[i];
    *any = or_;
    return n;
}

// The n points of the blocks to the screen in order, the unsure ones (any
// tells whether there are) computed again on the exact path. The sure
// points go as they are, repeats and points off the screen included:
// sorting them out costs more than drawing them.
void Draw(const bandt& b, const circt& c, const blockst& bl, const int* put, int n, int any) {
    if (!(any & unsureflag)) {
        putpixels(put, n);
        return;
    }
    int from = 0, q = 0, start = 0;  // block q holds the points from start on
    for (int i = 0; i < n; i++) {
        if (!(put[i] & unsureflag)) continue;
        putpixels(put + from, i - from);
        from = i + 1;
        ++fallbacks;
        while (i >= start + bl.shown[q]) start += bl.shown[q++];
        int x, y, col;
        if (ExactPoint(b, c, bl.first[q] + (i - start) * bl.step[q], &x, &y, &col)) putpixel(x, y, col);
    }
    putpixels(put + from, n - from);
}

// The circle's table of turns; its first entry is exact, so a block of one
// point needs no bound for it.
tablet Table(const fastt& f, double dang) {
    double ta[turn];
    for (int j = 0; j < turn; j++) ta[j] = f.dir * (j * dang);
    tablet t;
    SinCosMany(ta, t.ts, t.tc, turn);
    t.ts[0] = 0;
    t.tc[0] = 1;
    for (int j = 0; j < turn; j++) t.j[j] = j;
    return t;
}

long FastCircle(const bandt& b, const circt& c) {
    const fastt f = Fast(b, c);
    const tablet t = Table(f, c.dang);
    // Kept between calls: too big to clear for every circle, and one thread draws.
    static blockst bl;
    static int put[batch * turn + turn];
    const auto drawblocks = [&] {
        int any;
        const int n = Blocks(f, t, &bl, put, &any);
        Draw(b, c, bl, put, n, any);
        bl.n = 0;
    };
    bl.n = 0;
    anglerun r = {0, c.dang};
    long pts = 0;
    runt run;
    while (NextRun(&r, &run)) {
        pts += run.count;
        const double off = std::fabs(run.step - c.dang) * c.dst * 1.001 * boundscale;
        for (int at = 0; at < run.count; at += turn) {
            const int n = std::min(turn, run.count - at);
            const double first = run.first + at * run.step;
            const int q = bl.n++;
            bl.first[q] = first;
            bl.arg[q] = f.dir * first + f.tang;
            bl.step[q] = run.step;
            bl.count[q] = n;
            bl.ex[q] = f.ex + (n - 1) * off;
            if (bl.n == batch) drawblocks();
        }
    }
    if (bl.n > 0) drawblocks();
    return pts;
}

// The circles of one band, each on the certified path where it can take it
// (fast) or on the exact one, the points in drawing order either way.
long DrawBand(spirt s, int resy, int midx, int midy, bool fast) {
    const bandt b = Band(s, resy, midx, midy);
    pointbuf buf;
    buf.n = 0;
    long pts = 0;
    for (double dst = b.start; dst < b.stop; dst = Step(dst, spacing)) {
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

long DrawSpiral(spirt s, int resy, int midx, int midy) { return DrawBand(s, resy, midx, midy, true); }

long DrawSpiralExact(spirt s, int resy, int midx, int midy) { return DrawBand(s, resy, midx, midy, false); }

long SpiralAngles(double dang, double* out, long cap) {
    anglerun r = {0, dang};
    runt run;
    long n = 0;
    while (n < cap && NextRun(&r, &run)) {
        for (int j = 0; j < run.count && n < cap; j++) out[n++] = run.first + j * run.step;
    }
    return n;
}

long SpiralFallbacks() { return fallbacks; }

void ScaleSpiralBounds(double scale) { boundscale = scale; }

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

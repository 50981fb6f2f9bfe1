// The certified fast path. The picture's definition (spiral.cpp) computes
// each point's coordinates sn × dst + mid and its colour value
// arms × ang / 2π × 14 in extended precision and truncates them. Here the
// same values are computed in double, and a point is drawn from them only
// where truncation cannot tell them from the extended ones; every other
// point is computed again by the definition's rule.
//
// Claim: for a band of 1 to 1500 arms and direction ±1, and a circle whose
// coordinates fit in 16 bits, FastCircle draws the definition's points in
// its order.
//
// 1. The same angles. The definition steps ang = Step(ang, dang). QuickStep
//    gives Step's double: the sum rounded once, except within a hair of a
//    midpoint or at a power of two, where it takes Step. Within a binade a
//    step that repeats from an odd and an even angle repeats for good, so
//    the runs first + k × step of NextRun are those angles, exactly.
// 2. The same circle. dst, dang and the turn tang are the definition's
//    doubles (its Circle); the argument is A = dir × ang + tang, with
//    |A| ≤ 2π + |tang|.
// 3. A bounded distance. The definition's sine is within 2^-60 + |A| 2^-62
//    of sin A (the x87's fsincos, and in the page its model in x87.h:
//    k × 2.0e-21 from reducing by a 66-bit π/2, plus 2^-65 rounding to 64
//    bits). Here the sine of a block's point j is
//    sb × tc_j + cb × ts_j: sb, cb from the routine at the block's first
//    argument, which rounding to double moves by at most |A| 2^-53; tc_j,
//    ts_j from the circle's table at dir × j × dang, whose product rounds
//    by less than 6.3 × 2^-53, as j × dang < 2π for every point drawn.
//    Each of the four is within ulps × 2^-53 of the true value (the
//    routine's documented error, on results below 1); CoordBound charges
//    twice that, which takes in the table's rounding for ulps ≥ 2. The
//    angle-sum rule is exact for true values, and the sum takes three
//    roundings of 2^-53. On WebAssembly dst multiplies sb and cb before the
//    table's entries: two roundings of up to dst 2^-53 each more, and none
//    for the product by dst below; CoordBound charges four roundings per
//    unit of radius, which holds for either order. Where a run's step is
//    not dang, point j's argument is off by j × |step − dang|, moving a
//    coordinate by at most that times dst. Times dst plus mid, both
//    precisions round twice more, by 2^-53 and 2^-64 of the span
//    2 dst + |mid|. CoordBound adds these up with 0.1 % to spare, and the
//    roundings of v ± bound themselves: ex. The colour
//    value takes two roundings in double and three in extended, each of
//    2^-53 at most of a value below arms × 14: ev. Fused multiply-adds only
//    drop roundings.
// 4. Sure truncation. When trunc(v − e) = trunc(v + e), every value within
//    e of v, the definition's among them, truncates to the same integer
//    (SureTruncation): such a point is drawn from its doubles, the others
//    through ExactPoint. With 1 to 1500 arms the colour value stays below
//    21000, where v − 14 ⌊v × 37450 / 2^19⌋ is v mod 14: the colours agree.
// 5. At argument 0 both precisions have sine 0 and cosine 1 exactly, so the
//    point's x is the centre and only y needs the bound. Other arms or
//    directions are outside the argument (the colour's range, |A|):
//    FastTakes leaves those bands to the definition.
//
// The tests hold the parts: the angles and QuickStep step by step, the
// routines and fsincos against a reference of higher precision, the x87
// in software against the FPU, and the pictures pixel for pixel (natively
// and in the page), with settings whose points lie a hair from an
// integer, which a bound too small would draw wrong.
#include "spiral_fast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "seam.h"
#include "sincos.h"
#include "spiral.h"

namespace {

const double unit = 0x1p-53;  // relative rounding error of a double

#ifdef KORVEL_SEAM
double boundscale = 1;
#else
// The program draws with the bound as proven.
constexpr double boundscale = 1;
#endif
long fallbacks = 0;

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
// precision (step 3 at the top): per unit of radius, four routine errors
// charged at twice their ulps, four roundings, the first argument's
// rounding (the sine moves no more than its argument) and the x87's own
// error; then the product and the sum rounded in either precision. The
// last term keeps mid ± bound, rounded, outside the true interval.
double CoordBound(const circt& c, int mid, double ulps) {
    const double amax = twopi + std::fabs(c.tang);
    const double es = 4 * ulps * 2 * unit + 4 * unit + amax * unit + amax * 0x1p-62 + 0x1p-60;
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
// of each (on WebAssembly those up to its last point, in fours), the next
// block starting where the points of one end; gives their number, and in
// any the packed values or'ed together. A block lies within turn × 0.7
// pixels of its first point, so when that is far enough off the screen the
// block is left out, and on WebAssembly, when it is far enough inside, its
// points need no look at the screen's edges. The fast path's data comes by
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
        // The block's points lie within turn × 0.7 pixels of its first: with
        // 2 more, all of them at least a pixel inside the edges.
        const double inner = turn * 0.7 + 2;
        const bool inside = !zero && bx >= inner && bx <= f.maxx - inner && by >= inner && by <= f.maxy - inner;
        const int count = bl->count[q];
        if (!(inside && PutInside(f, t, first, step, bs, bc, ex, count, p)))
            PutBlock(f, t, first, step, bs, bc, ex, count, p);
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
        Plots(put, n);
        return;
    }
    int from = 0, q = 0, start = 0;  // block q holds the points from start on
    for (int i = 0; i < n; i++) {
        if (!(put[i] & unsureflag)) continue;
        Plots(put + from, i - from);
        from = i + 1;
        ++fallbacks;
        while (i >= start + bl.shown[q]) start += bl.shown[q++];
        int x, y, col;
        if (ExactPoint(b, c, bl.first[q] + (i - start) * bl.step[q], &x, &y, &col)) Plot(x, y, col);
    }
    Plots(put + from, n - from);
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

// The drawing's state while a circle is drawn: the blocks waiting, and
// their points packed for the screen. Left uninitialised: every entry is
// written before it is read.
struct drawst {
    blockst bl;
    int put[batch * turn + turn];
};

}  // namespace

bool FastTakes(const bandt& b) { return b.arms >= 1 && b.arms <= 1500 && (b.dir == 1 || b.dir == -1); }

long FastCircle(const bandt& b, const circt& c) {
    const fastt f = Fast(b, c);
    const tablet t = Table(f, c.dang);
    drawst st;
    blockst& bl = st.bl;
    const auto drawblocks = [&] {
        int any;
        const int n = Blocks(f, t, &bl, st.put, &any);
        Draw(b, c, bl, st.put, n, any);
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

#ifdef KORVEL_SEAM
void ScaleSpiralBounds(double scale) { boundscale = scale; }
#endif

// A block's turn lanes on WebAssembly SIMD, two doubles to a vector. The
// vectoriser leaves Put's conversions to integers scalar there, which cost
// more than the rest; here the integer parts stay doubles (truncated in
// place, exact) up to the packed value. Included by spiral_fast.cpp after
// Put, inside its namespace.
//
// The radius multiplies the block's sine and cosine before the table's
// entries rather than after: one rounding more per unit of radius, and the
// product by the radius no longer rounds on its own, which CoordBound
// allows for.
#ifndef KORVEL_APP_SPIRAL_SIMD128_H
#define KORVEL_APP_SPIRAL_SIMD128_H

#include <wasm_simd128.h>

// Two lanes' coordinates and colour values in double.
struct pointst {
    v128_t fx, fy, fv;
};

inline pointst Points(const fastt& f, const tablet& t, int j, v128_t bsd, v128_t bcd, v128_t first, v128_t step) {
    const v128_t tc = wasm_v128_load(&t.tc[j]), ts = wasm_v128_load(&t.ts[j]), k = wasm_v128_load(&t.j[j]);
    return {wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(bsd, tc), wasm_f64x2_mul(bcd, ts)), wasm_f64x2_splat(f.midx)),
            wasm_f64x2_add(wasm_f64x2_sub(wasm_f64x2_mul(bcd, tc), wasm_f64x2_mul(bsd, ts)), wasm_f64x2_splat(f.midy)),
            wasm_f64x2_mul(wasm_f64x2_add(first, wasm_f64x2_mul(k, step)), wasm_f64x2_splat(f.kc))};
}

// A point's packed value from its integer parts x, y and colour value v, in
// the low half of a double's bits. The quotient of v by 14 is ⌊v × c⌋ with
// c a little above 1/14: for v = 14m + r below 2^20, v × c lies within
// (m, m + 1) by more than the product's rounding. For a point on the
// screen the packed value is an integer below 2^31, which adding 2^52
// leaves in the low half of the bits, with 2^19 more: the colour's 1.
inline v128_t Packed(const fastt& f, v128_t x, v128_t y, v128_t v) {
    const double shift = 1 << PIXELCOLORSHIFT;
    const v128_t quotient = wasm_f64x2_floor(wasm_f64x2_mul(v, wasm_f64x2_splat(0x1.24924925p-4)));
    const v128_t colour = wasm_f64x2_sub(wasm_f64x2_mul(v, wasm_f64x2_splat(shift)),
                                         wasm_f64x2_mul(quotient, wasm_f64x2_splat(14 * shift)));
    const v128_t offset = wasm_f64x2_add(wasm_f64x2_mul(y, wasm_f64x2_splat(f.width)), x);
    return wasm_f64x2_add(wasm_f64x2_add(offset, colour), wasm_f64x2_splat(0x1p52 + shift));
}

// The low halves of two pairs of doubles, as four words.
inline v128_t Low(v128_t a, v128_t b) { return wasm_i32x4_shuffle(a, b, 0, 2, 4, 6); }

// Put for two lanes: their packed values, and the masks sure and seen.
struct lanest {
    v128_t packed, sure, seen;
};

inline lanest Lanes(const fastt& f, const pointst& q, v128_t ex) {
    const v128_t ev = wasm_f64x2_splat(f.ev);
    const v128_t x = wasm_f64x2_trunc(wasm_f64x2_sub(q.fx, ex)), y = wasm_f64x2_trunc(wasm_f64x2_sub(q.fy, ex));
    const v128_t v = wasm_f64x2_trunc(wasm_f64x2_sub(q.fv, ev));
    const v128_t sure = wasm_v128_and(wasm_v128_and(wasm_f64x2_eq(x, wasm_f64x2_trunc(wasm_f64x2_add(q.fx, ex))),
                                                    wasm_f64x2_eq(y, wasm_f64x2_trunc(wasm_f64x2_add(q.fy, ex)))),
                                      wasm_f64x2_eq(v, wasm_f64x2_trunc(wasm_f64x2_add(q.fv, ev))));
    const v128_t zero = wasm_f64x2_splat(0);
    const v128_t seen =
        wasm_v128_and(wasm_v128_and(wasm_f64x2_ge(x, zero), wasm_f64x2_le(x, wasm_f64x2_splat(f.maxx))),
                      wasm_v128_and(wasm_f64x2_ge(y, zero), wasm_f64x2_le(y, wasm_f64x2_splat(f.maxy))));
    return {Packed(f, x, y, v), sure, seen};
}

// Put for all turn lanes of a block, packed into p.
inline void PutBlock(const fastt& f, const tablet& t, double first, double step, double bs, double bc, double ex,
                     int count, int* p) {
    const v128_t bsd = wasm_f64x2_splat(bs * f.dst), bcd = wasm_f64x2_splat(bc * f.dst);
    const v128_t vfirst = wasm_f64x2_splat(first), vstep = wasm_f64x2_splat(step), vex = wasm_f64x2_splat(ex);
    for (int j = 0; j < count; j += 4) {
        const lanest a = Lanes(f, Points(f, t, j, bsd, bcd, vfirst, vstep), vex);
        const lanest b = Lanes(f, Points(f, t, j + 2, bsd, bcd, vfirst, vstep), vex);
        const v128_t shown =
            wasm_v128_bitselect(Low(a.packed, b.packed), wasm_i32x4_splat(offscreen), Low(a.seen, b.seen));
        wasm_v128_store(p + j, wasm_v128_bitselect(shown, wasm_i32x4_splat(unsureflag), Low(a.sure, b.sure)));
    }
}

// A block wholly inside the screen: every point is seen and its integer
// parts are positive, so truncating is flooring, and c − trunc(c − e) is
// exact (the two lie within a factor of two). Every value within e of c
// has c's integer part when that difference stays below 1 − e: the block
// keeps the largest, and is drawn from its doubles only when all of its
// lanes pass (against 1 − 2e rounded, below 1 − e as e passes 2^-53).
// False, with p unusable, when one does not.
inline bool PutInside(const fastt& f, const tablet& t, double first, double step, double bs, double bc, double ex,
                      int count, int* p) {
    const v128_t bsd = wasm_f64x2_splat(bs * f.dst), bcd = wasm_f64x2_splat(bc * f.dst);
    const v128_t vfirst = wasm_f64x2_splat(first), vstep = wasm_f64x2_splat(step), vex = wasm_f64x2_splat(ex);
    const v128_t ev = wasm_f64x2_splat(f.ev);
    v128_t farxy = wasm_f64x2_splat(0), farv = farxy;
    const auto lanes = [&](int j) {
        const pointst q = Points(f, t, j, bsd, bcd, vfirst, vstep);
        const v128_t x = wasm_f64x2_trunc(wasm_f64x2_sub(q.fx, vex)), y = wasm_f64x2_trunc(wasm_f64x2_sub(q.fy, vex));
        const v128_t v = wasm_f64x2_trunc(wasm_f64x2_sub(q.fv, ev));
        farxy = wasm_f64x2_pmax(farxy, wasm_f64x2_pmax(wasm_f64x2_sub(q.fx, x), wasm_f64x2_sub(q.fy, y)));
        farv = wasm_f64x2_pmax(farv, wasm_f64x2_sub(q.fv, v));
        return Packed(f, x, y, v);
    };
    for (int j = 0; j < count; j += 4) {
        const v128_t a = lanes(j);
        wasm_v128_store(p + j, Low(a, lanes(j + 2)));
    }
    return wasm_i64x2_all_true(wasm_v128_and(wasm_f64x2_lt(farxy, wasm_f64x2_splat(1 - 2 * ex)),
                                             wasm_f64x2_lt(farv, wasm_f64x2_splat(1 - 2 * f.ev))));
}

#endif

// A block's turn lanes on WebAssembly SIMD, as Put computes them one by
// one: the same operations in the same order, so the same bound holds.
// The vectoriser leaves Put's conversions to integers scalar there, which
// cost more than the rest; here the integer parts stay doubles (truncated
// in place, exact) up to the packed value, converted once. Included by
// spiral_fast.cpp after Put, inside its namespace.
#ifndef KORVEL_APP_SPIRAL_SIMD128_H
#define KORVEL_APP_SPIRAL_SIMD128_H

#include <wasm_simd128.h>

// Two lanes' packed values in the low integer lanes, and in the low two
// lanes of sure and seen their masks.
struct lanest {
    v128_t packed, sure, seen;
};

inline lanest Lanes(const fastt& f, const tablet& t, int j, v128_t bs, v128_t bc, v128_t first, v128_t step,
                    v128_t ex) {
    const v128_t tc = wasm_v128_load(&t.tc[j]), ts = wasm_v128_load(&t.ts[j]), k = wasm_v128_load(&t.j[j]);
    const v128_t sn = wasm_f64x2_add(wasm_f64x2_mul(bs, tc), wasm_f64x2_mul(bc, ts));
    const v128_t cs = wasm_f64x2_sub(wasm_f64x2_mul(bc, tc), wasm_f64x2_mul(bs, ts));
    const v128_t dst = wasm_f64x2_splat(f.dst);
    const v128_t fx = wasm_f64x2_add(wasm_f64x2_mul(sn, dst), wasm_f64x2_splat(f.midx));
    const v128_t fy = wasm_f64x2_add(wasm_f64x2_mul(cs, dst), wasm_f64x2_splat(f.midy));
    const v128_t fv = wasm_f64x2_mul(wasm_f64x2_add(first, wasm_f64x2_mul(k, step)), wasm_f64x2_splat(f.kc));
    const v128_t ev = wasm_f64x2_splat(f.ev);
    const v128_t x = wasm_f64x2_trunc(wasm_f64x2_sub(fx, ex)), y = wasm_f64x2_trunc(wasm_f64x2_sub(fy, ex));
    const v128_t v0 = wasm_f64x2_trunc(wasm_f64x2_sub(fv, ev));
    const v128_t sure = wasm_v128_and(wasm_v128_and(wasm_f64x2_eq(x, wasm_f64x2_trunc(wasm_f64x2_add(fx, ex))),
                                                    wasm_f64x2_eq(y, wasm_f64x2_trunc(wasm_f64x2_add(fy, ex)))),
                                      wasm_f64x2_eq(v0, wasm_f64x2_trunc(wasm_f64x2_add(fv, ev))));
    const v128_t zero = wasm_f64x2_splat(0);
    const v128_t seen =
        wasm_v128_and(wasm_v128_and(wasm_f64x2_ge(x, zero), wasm_f64x2_le(x, wasm_f64x2_splat(f.maxx))),
                      wasm_v128_and(wasm_f64x2_ge(y, zero), wasm_f64x2_le(y, wasm_f64x2_splat(f.maxy))));
    // pmin, not min: the value is never NaN, and pmin is one instruction.
    // The quotient by 14 of an integer below 1500 × 14 lies a 14th or more
    // from the integers around it; a 28th added keeps the product by the
    // reciprocal, rounded, on the same side of them (checked for all).
    const v128_t fourteen = wasm_f64x2_splat(14);
    const v128_t v = wasm_f64x2_pmin(v0, wasm_f64x2_splat(1500 * 14));
    const v128_t quotient =
        wasm_f64x2_floor(wasm_f64x2_mul(wasm_f64x2_add(v, wasm_f64x2_splat(0.5)), wasm_f64x2_splat(1.0 / 14)));
    const v128_t col = wasm_f64x2_add(wasm_f64x2_sub(v, wasm_f64x2_mul(quotient, fourteen)), wasm_f64x2_splat(1));
    const v128_t packed = wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(y, wasm_f64x2_splat(f.width)), x),
                                         wasm_f64x2_mul(col, wasm_f64x2_splat(1 << PIXELCOLORSHIFT)));
    return {wasm_i32x4_trunc_sat_f64x2_zero(packed), sure, seen};
}

// Put for all turn lanes of a block, packed into p.
inline void PutBlock(const fastt& f, const tablet& t, double first, double step, double bs, double bc, double ex,
                     int* p) {
    const v128_t vbs = wasm_f64x2_splat(bs), vbc = wasm_f64x2_splat(bc), vfirst = wasm_f64x2_splat(first);
    const v128_t vstep = wasm_f64x2_splat(step), vex = wasm_f64x2_splat(ex);
    for (int j = 0; j < turn; j += 4) {
        const lanest a = Lanes(f, t, j, vbs, vbc, vfirst, vstep, vex);
        const lanest b = Lanes(f, t, j + 2, vbs, vbc, vfirst, vstep, vex);
        // Four lanes: the packed values' low halves, the masks' low words.
        const v128_t packed = wasm_i32x4_shuffle(a.packed, b.packed, 0, 1, 4, 5);
        const v128_t sure = wasm_i32x4_shuffle(a.sure, b.sure, 0, 2, 4, 6);
        const v128_t seen = wasm_i32x4_shuffle(a.seen, b.seen, 0, 2, 4, 6);
        const v128_t shown = wasm_v128_bitselect(packed, wasm_i32x4_splat(offscreen), seen);
        wasm_v128_store(p + j, wasm_v128_bitselect(shown, wasm_i32x4_splat(unsureflag), sure));
    }
}

#endif

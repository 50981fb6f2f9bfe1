// The x87's extended precision in software, for machines without the FPU
// (the page's WebAssembly, whose long double is a quad): a 64-bit
// significand, every operation rounded once to nearest even as the FPU
// rounds by default, and its sine and cosine as fsincos gives them. The
// drawing's definition computes in it there, so that the page draws the
// desktop's pictures. Integers and IEEE doubles only, no fused multiply-add:
// the same bits wherever it is built, so the tests hold it to the FPU.
#ifndef KORVEL_APP_X87_H
#define KORVEL_APP_X87_H

#include <cstdint>
#include <cstring>

#include "turn.h"

// (-1)^neg × m × 2^e, m with its top bit set, or 0 (m = 0). The drawing's
// values are far from the format's overflow and denormals, which are not
// modelled.
struct x87t {
    std::uint64_t m;
    int e;
    bool neg;

    x87t() : m(0), e(0), neg(false) {}
    x87t(int v) : m(0), e(0), neg(v < 0) {  // NOLINT(google-explicit-constructor): as the FPU loads an integer
        const std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        if (a != 0) {
            const int z = __builtin_clzll(a);
            m = a << z;
            e = -z;
        }
    }
    x87t(double v) : m(0), e(0), neg(false) {  // NOLINT(google-explicit-constructor): exact, as the FPU loads a double
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        neg = (b >> 63) != 0;
        const int be = static_cast<int>(b >> 52 & 0x7ff);
        if (be != 0) {
            m = (b << 11) | std::uint64_t{1} << 63;
            e = be - 1023 - 63;
        }
    }

    // Rounded to the nearest double, ties to even.
    explicit operator double() const {
        if (m == 0) return neg ? -0.0 : 0.0;
        std::uint64_t top = m >> 11;
        const std::uint64_t rest = m & 0x7ff;
        int ex = e + 11;
        if (rest > 0x400 || (rest == 0x400 && (top & 1) != 0)) {
            if (++top == std::uint64_t{1} << 53) {
                top >>= 1;
                ++ex;
            }
        }
        const std::uint64_t b = static_cast<std::uint64_t>(neg) << 63 |
                                static_cast<std::uint64_t>(ex + 52 + 1023) << 52 | (top & 0x000fffffffffffffu);
        double v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }

    // Truncated toward zero, as a conversion to an integer; the value must
    // lie within ±2^62.
    explicit operator long long() const {
        if (m == 0 || e <= -64) return 0;
        const std::uint64_t a = e >= 0 ? m << e : m >> -e;
        return neg ? -static_cast<long long>(a) : static_cast<long long>(a);
    }
    explicit operator int() const { return static_cast<int>(static_cast<long long>(*this)); }
};

namespace x87 {

__extension__ typedef unsigned __int128 wide;

// The value v × 2^e, v having its top bit at bit 127 or below and sticky
// telling whether anything nonzero lay below v, rounded to 64 bits.
inline x87t Round(wide v, int e, bool sticky, bool neg) {
    x87t r;
    r.neg = neg;
    if (v == 0) return r;
    const std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
    const int z = hi != 0 ? __builtin_clzll(hi) : 64 + __builtin_clzll(static_cast<std::uint64_t>(v));
    v <<= z;
    std::uint64_t m = static_cast<std::uint64_t>(v >> 64);
    const std::uint64_t low = static_cast<std::uint64_t>(v);
    const std::uint64_t half = std::uint64_t{1} << 63;
    r.e = e + 64 - z;
    if (low > half || (low == half && (sticky || (m & 1) != 0))) {
        if (++m == 0) {
            m = half;
            ++r.e;
        }
    }
    r.m = m;
    return r;
}

// |a| ≥ |b|.
inline bool Larger(const x87t& a, const x87t& b) {
    if (b.m == 0) return true;
    if (a.m == 0) return false;
    return a.e != b.e ? a.e > b.e : a.m >= b.m;
}

inline x87t Add(x87t a, x87t b) {
    if (!Larger(a, b)) {
        const x87t t = a;
        a = b;
        b = t;
    }
    if (b.m == 0) {
        // As the FPU adds zeros: -0 only from -0 + -0.
        if (a.m == 0) a.neg = a.neg && b.neg;
        return a;
    }
    // a's significand from bit 126 down, b's shifted to a's exponent; what
    // falls out of b is kept as a sticky last bit, below every bit that a
    // result can round at.
    const wide av = static_cast<wide>(a.m) << 63;
    const int d = a.e - b.e;
    wide bv = static_cast<wide>(b.m) << 63;
    if (d >= 127) {
        bv = 1;
    } else if (d > 0) {
        const bool lost = (bv & ((static_cast<wide>(1) << d) - 1)) != 0;
        bv = bv >> d | static_cast<wide>(lost);
    }
    if (a.neg == b.neg) return Round(av + bv, a.e - 63, false, a.neg);
    if (av == bv) return x87t{};  // +0 when rounding to nearest
    return Round(av - bv, a.e - 63, false, a.neg);
}

inline x87t Neg(x87t a) {
    a.neg = !a.neg;
    return a;
}

inline x87t Mul(const x87t& a, const x87t& b) {
    const bool neg = a.neg != b.neg;
    if (a.m == 0 || b.m == 0) {
        x87t z;
        z.neg = neg;
        return z;
    }
    return Round(static_cast<wide>(a.m) * b.m, a.e + b.e, false, neg);
}

// b nonzero: the drawing divides by radii of half a pixel or more, by the
// band's width only when it has circles, and by constants.
inline x87t Div(const x87t& a, const x87t& b) {
    const bool neg = a.neg != b.neg;
    if (a.m == 0) {
        x87t z;
        z.neg = neg;
        return z;
    }
    // 65 or 64 bits of quotient from one division; two more from the
    // remainder (below b) by subtraction, and whether anything is left.
    const wide n = static_cast<wide>(a.m) << 64;
    const wide q = n / b.m;  // NOLINT(clang-analyzer-core.DivideZero): b is nonzero
    wide rest = (n - q * b.m) << 2;
    unsigned more = 0;
    const wide b2 = static_cast<wide>(b.m) << 1;
    if (rest >= b2) {
        rest -= b2;
        more = 2;
    }
    if (rest >= b.m) {
        rest -= b.m;
        more |= 1;
    }
    return Round(q << 2 | more, a.e - b.e - 66, rest != 0, neg);
}

inline int Compare(const x87t& a, const x87t& b) {  // -1, 0 or 1 as a <, =, > b
    const x87t d = Add(a, Neg(b));
    return d.m == 0 ? 0 : d.neg ? -1 : 1;
}

// The value of a pair of doubles, rounded once.
inline x87t FromPair(pairt p) { return Add(x87t(p.hi), x87t(p.lo)); }

// A value as a pair of doubles, exactly: its top 53 bits and the rest.
inline pairt ToPair(const x87t& a) {
    x87t hi = a, lo = a;
    hi.m &= ~std::uint64_t{0x7ff};
    lo.m &= 0x7ff;
    // lo's bits below hi's last: exact as a double once normalised.
    lo = Round(lo.m, lo.e, false, lo.neg);
    return {static_cast<double>(hi), static_cast<double>(lo)};
}

}  // namespace x87

inline x87t operator+(const x87t& a, const x87t& b) { return x87::Add(a, b); }
inline x87t operator-(const x87t& a, const x87t& b) { return x87::Add(a, x87::Neg(b)); }
inline x87t operator-(const x87t& a) { return x87::Neg(a); }
inline x87t operator*(const x87t& a, const x87t& b) { return x87::Mul(a, b); }
inline x87t operator/(const x87t& a, const x87t& b) { return x87::Div(a, b); }
inline bool operator<(const x87t& a, const x87t& b) { return x87::Compare(a, b) < 0; }
inline bool operator>(const x87t& a, const x87t& b) { return x87::Compare(a, b) > 0; }

// fsincos as the FPU computes it: the argument reduced by a multiple k of
// π/2 taken to 66 bits (not π itself: that shifts the argument by
// k × 2.0e-21), then the sine and cosine of the rest rounded to 64 bits.
// Measured on the FPU, it gives these within an ulp, the same in 99 % of
// arguments (the others lie within 0.04 ulp of a midpoint between two
// results, which its own rounding takes the other way). Good for |a| <
// 2^20 π/2; the drawing's arguments stay within ±600.
void SinCosExtended(const x87t& a, x87t* sn, x87t* cs);

#endif

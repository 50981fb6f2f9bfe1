// A circle's turn, twist × ((dst − start) / (stop − start)) × 2π / 360,
// as the drawing's extended precision gives it, rounded to a double. Where
// that precision is computed in software (WebAssembly), the expression
// costs more than a circle's points; so the real value is first found in
// pairs of doubles, and when no double rounds differently anywhere near
// it, its nearest double is the one the extended expression rounds to.
#ifndef KORVEL_APP_TURN_H
#define KORVEL_APP_TURN_H

#include <cmath>
#include <cstdint>
#include <cstring>

// The expression as the drawing writes it, in the extended type Ext.
template <class Ext>
double ExtendedTurn(int twist, double dst, double start, double stop, double pi) {
    return static_cast<double>(twist * ((static_cast<Ext>(dst) - start) / (static_cast<Ext>(stop) - start)) * 2 *
                               static_cast<Ext>(pi) / 360);
}

// A value hi + lo, |lo| at most half an ulp of hi.
struct pairt {
    double hi, lo;
};

// The exact sum and product of two doubles as pairs (Knuth, Dekker; no
// fused multiply-add).
inline pairt TwoSum(double a, double b) {
    const double s = a + b, bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
inline pairt FastTwoSum(double a, double b) {  // |a| ≥ |b|
    const double s = a + b;
    return {s, b - (s - a)};
}
inline pairt TwoProduct(double a, double b) {
    const auto split = [](double v) {
        const double c = 134217729.0 * v;  // 2^27 + 1
        const double hi = c - (c - v);
        return pairt{hi, v - hi};
    };
    const double p = a * b;
    const pairt x = split(a), y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// The quotient of a pair by a pair: a first quotient, and the quotient of
// what it leaves, within 2^-103 of the true value relative to it.
inline pairt Divide(pairt a, pairt b) {
    const double q1 = a.hi / b.hi;
    const pairt p = TwoProduct(q1, b.hi);
    const double rest = (((a.hi - p.hi) - p.lo) + a.lo) - q1 * b.lo;
    return FastTwoSum(q1, rest / b.hi);
}

inline pairt Multiply(pairt a, pairt b) {
    const pairt p = TwoProduct(a.hi, b.hi);
    return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// The turn in Ext (64 bits of significand or more) rounded to a double.
// The pairs' roundings leave the real value within 2^-102 of the computed
// one, relative to it, and the extended expression's six roundings within
// 6 × 2^-64; 2^-60 is charged for both: when neither distance reaches a
// midpoint between doubles, both round to the same double, the computed
// one's high part (the extended value, on the same side of every midpoint,
// rounds there however many times it was rounded before). Zeros (whose
// sign follows Ext's rule), powers of two (whose ulps differ on either
// side) and values that near a midpoint take the extended expression.
template <class Ext>
double Turn(int twist, double dst, double start, double stop, double pi) {
    const pairt q = Divide(TwoSum(dst, -start), TwoSum(stop, -start));
    const pairt k = Divide(TwoProduct(2.0 * twist, pi), pairt{360, 0});
    const pairt r = Multiply(q, k);
    std::uint64_t bits;
    std::memcpy(&bits, &r.hi, sizeof bits);
    const std::uint64_t exponent = bits & 0x7ff0000000000000u;
    if (r.hi != 0 && (bits & 0x000fffffffffffffu) != 0 && exponent > (std::uint64_t{54} << 52)) {
        const std::uint64_t halfbits = exponent - (std::uint64_t{53} << 52);
        double half;  // half an ulp of r.hi
        std::memcpy(&half, &halfbits, sizeof half);
        if (std::fabs(r.lo) + std::fabs(r.hi) * 0x1p-60 < half) return r.hi;
    }
    return ExtendedTurn<Ext>(twist, dst, start, stop, pi);
}

#endif

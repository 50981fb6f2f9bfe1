// The certified fast path: circles drawn in double and checked against a
// bound on their distance from the picture's extended-precision values
// (the argument is at the top of spiral_fast.cpp).
#ifndef KORVEL_APP_SPIRAL_FAST_H
#define KORVEL_APP_SPIRAL_FAST_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "spiral_band.h"

// Whether the bound holds for the band's settings: 1 to 1500 arms and a
// direction of +1 or -1. Other bands take the exact path.
bool FastTakes(const bandt& b);

// Circle c of band b, the same points in the same order as the exact path
// draws; gives their number. The circle must fit (c.fits).
long FastCircle(const bandt& b, const circt& c);

// The angles of one circle with step dang as FastCircle computes them, up
// to cap of them; gives their number.
long SpiralAngles(double dang, double* out, long cap);

// Step in double arithmetic alone. The sum rounded once is the rounded
// extended sum unless that lies on a midpoint between two doubles, where
// double rounding may go the other way: only possible when the exact error
// of the once-rounded sum is within a hair of half its ulp, or when the sum
// is a power of two (the ulp below is half the ulp above). Those few go
// through Step.
inline double QuickStep(double v, double by) {
    const double s = v + by;
    const double back = s - v;
    const double err = (v - (s - back)) + (by - back);  // s + err is v + by exactly
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    const std::uint64_t exponent = bits & 0x7ff0000000000000u;
    const std::uint64_t halfbits = exponent - (std::uint64_t{53} << 52);
    double half;  // half an ulp of s
    std::memcpy(&half, &halfbits, sizeof half);
    const bool once = exponent > (std::uint64_t{53} << 52) && (bits & 0x000fffffffffffffu) != 0 &&
                      std::fabs(std::fabs(err) - half) > half * 0x1p-9;
    return once ? s : Step(v, by);
}

// Whether every value within bound of v has the integer part of v (toward
// zero): then v, computed in double, stands for the exact value.
inline bool SureTruncation(double v, double bound) {
    return static_cast<int>(v - bound) == static_cast<int>(v + bound);
}

#endif

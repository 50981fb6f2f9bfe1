// The spiral bands and the palette animation that turns them.
#ifndef KORVEL_APP_SPIRAL_H
#define KORVEL_APP_SPIRAL_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "graphics.h"

// One band: inner and outer radius in percent of half the screen height,
// how often the fourteen colours repeat around a circle, how far the arms
// turn from the inner to the outer radius in degrees, and their sense (+1/-1).
struct spirt {
    short start;
    short stop;
    short arms;
    short twist;
    short direc;
};

// Draws one band point by point in colours 1 to 14; gives the number of
// points it computed. Points are computed in double and checked against a
// bound on their distance from the extended-precision values; those that
// could truncate otherwise are computed again by DrawSpiralExact's rule, so
// the picture is its picture.
long DrawSpiral(spirt s, int resy, int midx, int midy);

// The same band with every point in extended precision: the picture's
// definition, and DrawSpiral's fallback.
long DrawSpiralExact(spirt s, int resy, int midx, int midy);

// The angles of one circle with step dang as DrawSpiral computes them, up
// to cap of them; gives their number.
long SpiralAngles(double dang, double* out, long cap);

// Points DrawSpiral has computed again exactly since the program started.
long SpiralFallbacks();

// Multiplies DrawSpiral's error bounds (1 as started; 0 trusts every
// double, which only a test should want).
void ScaleSpiralBounds(double scale);

// The stored double of the extended sum v + by: how the drawing's loops step.
inline double Step(double v, double by) { return static_cast<double>(v + static_cast<long double>(by)); }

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

// Saves the palette in pal, then darkens indices 1-7 and lights 8-14.
void PreparePalette(palettetype* pal);

// Moves the lit window on until a key waits (the key stays unread), then
// restores pal.
void AnimatePalette(const palettetype* pal, short steps, short sweeps);

// Returns at the start of the next display refresh.
void WaitRetrace();

#endif

// The seam the tests reach inside the drawing through: only the tests'
// build of it (korvel_app_seam, built with KORVEL_SEAM) defines these, in
// seam.cpp and the KORVEL_SEAM parts of spiral.cpp, spiral_band.h,
// spiral_fast.cpp and sincos.cpp; the program has none of them.
#ifndef KORVEL_APP_SEAM_H
#define KORVEL_APP_SEAM_H

#include <cstdint>

#include "spiral.h"

// Multiplies the fast path's bounds (1 as started; 0 trusts every double),
// to show that the tests' cases need the bound.
void ScaleSpiralBounds(double scale);

// A hash of the points drawn on the screen since the last call, in order:
// it tells a point drawn a pixel off even where later points cover it.
std::uint64_t SpiralPointsHash();

// The picture's definition computed in the x87 in software, as the page
// computes it, for the tests to hold it to the FPU's pictures.
long DrawSpiralInSoftware(spirt s, int resy, int midx, int midy);

// Every sine-cosine routine the machine runs, best first (SinCosMany's is
// routine 0), for the tests to hold each to its error.
int SinCosRoutines();
void SinCosBy(int routine, const double* a, double* sn, double* cs, int n);
const char* SinCosName(int routine);
double SinCosUlps(int routine);

#endif

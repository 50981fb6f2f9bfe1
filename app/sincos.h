// Sine and cosine: in extended precision for the picture's definition, and
// of many doubles at once, by the fastest routine the machine has, with
// that routine's largest error, for the fast path.
#ifndef KORVEL_APP_SINCOS_H
#define KORVEL_APP_SINCOS_H

#include <cmath>

// Sine and cosine in extended precision. On x86 the FPU's own instruction,
// at a seventh of the library's cost. It is not the library's sinl and
// cosl, which round differently in the last bits for most arguments: it
// reduces the argument by a 66-bit pi, and its results lie within
// 2^-60 + |a| 2^-62 of the true values for the drawing's arguments
// (|a| < 600), which is what the fast path's bound assumes of it.
inline void SinCosExtended(long double a, long double* sn, long double* cs) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__("fsincos" : "=t"(*cs), "=u"(*sn) : "0"(a));
#else
    sincosl(a, sn, cs);
#endif
}

// sn[i] = sin(a[i]), cs[i] = cos(a[i]) for i < n.
void SinCosMany(const double* a, double* sn, double* cs, int n);

// The routine SinCosMany uses: its name and its documented largest error
// in units in the last place of the result.
const char* SinCosName();
double SinCosUlps();

#endif

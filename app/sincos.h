// Sine and cosine of many doubles at once, by the fastest routine the
// machine has, with that routine's largest error.
#ifndef KORVEL_APP_SINCOS_H
#define KORVEL_APP_SINCOS_H

// sn[i] = sin(a[i]), cs[i] = cos(a[i]) for i < n.
void SinCosMany(const double* a, double* sn, double* cs, int n);

// The routine SinCosMany uses: its name and its documented largest error
// in units in the last place of the result.
const char* SinCosName();
double SinCosUlps();

#endif

#include "sincos.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GLIBC__) && defined(KORVEL_MVEC)
#include <immintrin.h>

// glibc's vector routines (libmvec), named by the x86-64 vector ABI; the
// manual gives them 4 ulp at most. The AVX pair is declared for AVX too, as
// clang refuses AVX arguments to a function built without it.
extern "C" {
__attribute__((target("avx2"))) __m256d _ZGVdN4v_sin(__m256d);  // NOLINT(bugprone-reserved-identifier)
__attribute__((target("avx2"))) __m256d _ZGVdN4v_cos(__m256d);  // NOLINT(bugprone-reserved-identifier)
__m128d _ZGVbN2v_sin(__m128d);                                  // NOLINT(bugprone-reserved-identifier)
__m128d _ZGVbN2v_cos(__m128d);                                  // NOLINT(bugprone-reserved-identifier)
}
#define KORVEL_VECTOR_SINCOS 1
#endif

namespace {

// Separate sine and cosine beat the combined vector routine, which stores
// through a vector of pointers.
void Scalar(const double* a, double* sn, double* cs, int from, int n) {
    for (int i = from; i < n; i++) {
        sn[i] = std::sin(a[i]);
        cs[i] = std::cos(a[i]);
    }
}

#ifdef KORVEL_VECTOR_SINCOS
__attribute__((target("avx2,fma"))) void Avx2(const double* a, double* sn, double* cs, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(a + i);
        _mm256_storeu_pd(sn + i, _ZGVdN4v_sin(x));
        _mm256_storeu_pd(cs + i, _ZGVdN4v_cos(x));
    }
    // The rest through the vector routine too: the scalar one costs as much
    // as four lanes.
    if (i < n) {
        double x[4] = {0, 0, 0, 0}, s[4], c[4];
        for (int j = i; j < n; j++) x[j - i] = a[j];
        const __m256d v = _mm256_loadu_pd(x);
        _mm256_storeu_pd(s, _ZGVdN4v_sin(v));
        _mm256_storeu_pd(c, _ZGVdN4v_cos(v));
        for (int j = i; j < n; j++) {
            sn[j] = s[j - i];
            cs[j] = c[j - i];
        }
    }
}

void Sse2(const double* a, double* sn, double* cs, int n) {
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_loadu_pd(a + i);
        _mm_storeu_pd(sn + i, _ZGVbN2v_sin(x));
        _mm_storeu_pd(cs + i, _ZGVbN2v_cos(x));
    }
    Scalar(a, sn, cs, i, n);
}
#endif

// The routines, best first; the first the machine runs is used.
enum routinekind { avx2, sse2, scalar };

struct routinet {
    routinekind kind;
    const char* name;
    double ulps;
};

// The scalar libraries promise 1 ulp (glibc's manual, musl); one more
// covers the ones that do not say.
const routinet routines[] = {
    {avx2, "libmvec AVX2", 4},
    {sse2, "libmvec SSE2", 4},
    {scalar, "scalar sin, cos", 2},
};

bool Runs(routinekind k) {
#ifdef KORVEL_VECTOR_SINCOS
    if (k == avx2) return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return true;
#else
    return k == scalar;
#endif
}

// The routine-th of those the machine runs.
const routinet& Running(int routine) {
    for (const routinet& c : routines) {
        if (Runs(c.kind) && routine-- == 0) return c;
    }
    return routines[2];
}

const routinet& Chosen() {
    static const routinet& r = Running(0);
    return r;
}

// Sine and cosine by routine k.
void By(routinekind k, const double* a, double* sn, double* cs, int n) {
#ifdef KORVEL_VECTOR_SINCOS
    switch (k) {
    case avx2:
        Avx2(a, sn, cs, n);
        return;
    case sse2:
        Sse2(a, sn, cs, n);
        return;
    case scalar:
        break;
    }
#else
    (void)k;
#endif
    Scalar(a, sn, cs, 0, n);
}

}  // namespace

void SinCosMany(const double* a, double* sn, double* cs, int n) { By(Chosen().kind, a, sn, cs, n); }

const char* SinCosName() { return Chosen().name; }
double SinCosUlps() { return Chosen().ulps; }

#ifdef KORVEL_SEAM
int SinCosRoutines() {
    int n = 0;
    for (const routinet& c : routines) n += Runs(c.kind);
    return n;
}
void SinCosBy(int routine, const double* a, double* sn, double* cs, int n) { By(Running(routine).kind, a, sn, cs, n); }
const char* SinCosName(int routine) { return Running(routine).name; }
double SinCosUlps(int routine) { return Running(routine).ulps; }
#endif

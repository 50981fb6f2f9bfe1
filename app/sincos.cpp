#include "sincos.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "seam.h"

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

// Sine and cosine of two doubles at a time in plain IEEE double arithmetic,
// with no library underneath: the same operations, and so the same bits, on
// every machine that builds it without fused multiply-adds (the page's
// WebAssembly among them). The argument goes to r + rl within π/4 of a
// multiple k of π/2, π/2 split in a 33-bit head (k × head is exact for
// |k| < 2^20, and the subtraction then too) and a tail; Taylor series to
// r^17 and r^16, whose remainders stay below 2^-62 for |r| ≤ π/4, with rl
// taken in to first order and the rounding of 1 − r²/2 recovered; then k's
// last two bits choose sine or cosine and their signs. Good for
// |a| < 2^20 π/2; the drawing's arguments stay within ±600.
using pair = double __attribute__((vector_size(16)));
using pairbits = unsigned long long __attribute__((vector_size(16)));

constexpr pair Both(double v) { return pair{v, v}; }

template <class To, class From>
To Bits(From v) {
    static_assert(sizeof(To) == sizeof(From), "same size");
    To to;
    std::memcpy(&to, &v, sizeof to);
    return to;
}

// The series' coefficients from the highest power down: −1/3! + z/5! − ...
// + z^7/17! for the sine's r^3 and on, 1/4! − z/6! + ... + z^6/16! for the
// cosine's r^4 and on.
const double sines[] = {0x1.952c77030ad4ap-49, -0x1.ae7f3e733b81fp-41, 0x1.6124613a86d09p-33, -0x1.ae64567f544e4p-26,
                        0x1.71de3a556c734p-19, -0x1.a01a01a01a01ap-13, 0x1.1111111111111p-7,  -0x1.5555555555555p-3};
const double cosines[] = {0x1.ae7f3e733b81fp-45, -0x1.93974a8c07c9dp-37, 0x1.1eed8eff8d898p-29, -0x1.27e4fb7789f5cp-22,
                          0x1.a01a01a01a01ap-16, -0x1.6c16c16c16c17p-10, 0x1.5555555555555p-5};

// By Horner's rule in z.
template <std::size_t n>
pair Series(const double (&c)[n], pair z) {
    pair v = Both(c[0]);
    for (std::size_t i = 1; i < n; i++) v = v * z + Both(c[i]);
    return v;
}

void Polynomial(pair a, pair* sn, pair* cs) {
    const pair shifter = Both(0x1.8p52);                      // adding it rounds to an integer
    const pair t = a * Both(0x1.45f306dc9c883p-1) + shifter;  // a × 2/π
    const pair k = t - shifter;
    const pair head = a - k * Both(0x1.921fb54400000p+0);
    const pair w = k * Both(0x1.0b4611a626331p-34);
    const pair r = head - w;
    const pair rl = (head - r) - w;
    const pair z = r * r;
    const pair s = r + (r * z * Series(sines, z) + rl);
    const pair hz = Both(0.5) * z;
    const pair one = Both(1) - hz;
    // (1 − one) − hz is what rounding one lost, exactly.
    const pair c = one + (((Both(1) - one) - hz) + (z * z * Series(cosines, z) - r * rl));
    // k's last bits are those of t: 1 swaps sine and cosine, 2 negates.
    const pairbits q = Bits<pairbits>(t), sb = Bits<pairbits>(s), cb = Bits<pairbits>(c);
    const pairbits swap = -(q & 1);
    *sn = Bits<pair>(((sb & ~swap) | (cb & swap)) ^ ((q & 2) << 62));
    *cs = Bits<pair>(((cb & ~swap) | (sb & swap)) ^ (((q + 1) & 2) << 62));
}

void Polynomials(const double* a, double* sn, double* cs, int n) {
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        pair x, s, c;
        std::memcpy(&x, a + i, sizeof x);
        Polynomial(x, &s, &c);
        std::memcpy(sn + i, &s, sizeof s);
        std::memcpy(cs + i, &c, sizeof c);
    }
    if (i < n) {
        pair s, c;
        Polynomial(pair{a[i], 0}, &s, &c);
        sn[i] = s[0];
        cs[i] = c[0];
    }
}

// Separate sine and cosine beat the combined vector routine, which stores
// through a vector of pointers.
void Scalar(const double* a, double* sn, double* cs, int from, int n) {
    for (int i = from; i < n; i++) {
        sn[i] = std::sin(a[i]);
        cs[i] = std::cos(a[i]);
    }
}

void Scalars(const double* a, double* sn, double* cs, int n) { Scalar(a, sn, cs, 0, n); }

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

bool HasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
#endif

bool Always() { return true; }

struct routinet {
    const char* name;
    double ulps;  // documented largest error
    void (*many)(const double* a, double* sn, double* cs, int n);
    bool (*runs)();
};

// The routines, best first; the first the machine runs is used. glibc's
// manual gives libmvec 4 ulp; the scalar libraries promise 1 (glibc, musl)
// and one more covers those that do not say; the polynomial's is ours,
// held to it by the tests.
const routinet routines[] = {
#ifdef KORVEL_VECTOR_SINCOS
    {"libmvec AVX2", 4, Avx2, HasAvx2},
    {"libmvec SSE2", 4, Sse2, Always},
#endif
    {"vector polynomial", 2, Polynomials, Always},
    {"scalar sin, cos", 2, Scalars, Always},
};

// The routine-th of those the machine runs.
const routinet& Running(int routine) {
    for (const routinet& c : routines) {
        if (c.runs() && routine-- == 0) return c;
    }
    return *(std::end(routines) - 1);
}

const routinet& Chosen() {
    static const routinet& r = Running(0);
    return r;
}

}  // namespace

void SinCosMany(const double* a, double* sn, double* cs, int n) { Chosen().many(a, sn, cs, n); }

const char* SinCosName() { return Chosen().name; }
double SinCosUlps() { return Chosen().ulps; }

#ifdef KORVEL_SEAM
int SinCosRoutines() {
    int n = 0;
    for (const routinet& c : routines) n += c.runs();
    return n;
}
void SinCosBy(int routine, const double* a, double* sn, double* cs, int n) { Running(routine).many(a, sn, cs, n); }
const char* SinCosName(int routine) { return Running(routine).name; }
double SinCosUlps(int routine) { return Running(routine).ulps; }
#endif

// The sines and cosines the fast path's bound rests on, against MPFR's at
// 256 bits: the x87's fsincos, which the picture's definition uses, within
// 2^-60 + |a| 2^-62, and every routine the machine runs for the fast path
// within its documented ulps (of 2^-53, the unit of a result below 1), on
// arguments across the drawing's range (up to 2π plus the largest twist,
// 32767 degrees).
#include "sincos.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "seam.h"

namespace {

const double kRange = 2 * M_PI + 32767 * 2 * M_PI / 360;

// The true sine and cosine of a, rounded to extended precision, which
// holds them far closer than any error looked for.
struct Reference {
    Reference() { mpfr_inits2(256, a_, s_, c_, static_cast<mpfr_ptr>(nullptr)); }
    ~Reference() { mpfr_clears(a_, s_, c_, static_cast<mpfr_ptr>(nullptr)); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // The distances of sn and cs from the true sine and cosine of a.
    void Errors(long double a, long double sn, long double cs, long double* es, long double* ec) {
        mpfr_set_ld(a_, a, MPFR_RNDN);  // exact: 256 bits hold any extended value
        mpfr_sin_cos(s_, c_, a_, MPFR_RNDN);
        *es = std::fabs(sn - mpfr_get_ld(s_, MPFR_RNDN));
        *ec = std::fabs(cs - mpfr_get_ld(c_, MPFR_RNDN));
    }

private:
    mpfr_t a_, s_, c_;
};

// Arguments over the range, seeded: uniform ones, ones a hair from a
// multiple of π/2 (where the reduction decides the result and a sine or
// cosine passes 0 or 1), and the small ones of the fast path's tables.
std::vector<long double> Arguments(int n) {
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<long double> whole(-kRange, kRange), small(0, 45), hair(-1e-6L, 1e-6L);
    std::uniform_int_distribution<int> quarter(-368, 368);
    std::vector<long double> a;
    for (int i = 0; i < n; ++i) {
        a.push_back(whole(rng));
        a.push_back(quarter(rng) * 1.5707963267948966192313216916397514L + hair(rng));
        a.push_back(small(rng));
    }
    a.push_back(0);
    a.push_back(kRange);
    a.push_back(-kRange);
    return a;
}

TEST(SinCosTest, FsincosWithinWhatTheBoundAssumes) {
    Reference ref;
    long double worst = 0, largest = 0;
    for (const long double a : Arguments(100000)) {
        long double sn, cs, es, ec;
        SinCosExtended(a, &sn, &cs);
        ref.Errors(a, sn, cs, &es, &ec);
        const long double allowed = 0x1p-60L + std::fabs(a) * 0x1p-62L;
        ASSERT_LE(es, allowed) << "sine of " << static_cast<double>(a);
        ASSERT_LE(ec, allowed) << "cosine of " << static_cast<double>(a);
        worst = std::fmax(worst, std::fmax(es, ec) / allowed);
        largest = std::fmax(largest, std::fmax(es, ec));
    }
    std::printf("extended: largest error %.3Lg, %.3Lg of what the bound allows\n", largest, worst);
}

// Each routine, as the fast path calls it: a batch of doubles at a time.
class RoutineTest : public ::testing::TestWithParam<int> {};

TEST_P(RoutineTest, WithinItsDocumentedUlps) {
    const int routine = GetParam();
    if (routine >= SinCosRoutines()) GTEST_SKIP() << "the machine runs " << SinCosRoutines() << " routines";
    const double allowed = SinCosUlps(routine) * 0x1p-53;
    std::vector<double> a;
    for (const long double v : Arguments(100000)) a.push_back(static_cast<double>(v));
    std::vector<double> sn(a.size()), cs(a.size());
    const int batch = 32;
    for (std::size_t i = 0; i < a.size(); i += batch) {
        const int n = static_cast<int>(std::min<std::size_t>(batch, a.size() - i));
        SinCosBy(routine, a.data() + i, sn.data() + i, cs.data() + i, n);
    }
    Reference ref;
    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        long double es, ec;
        ref.Errors(a[i], sn[i], cs[i], &es, &ec);
        ASSERT_LE(es, allowed) << SinCosName(routine) << " sine of " << a[i];
        ASSERT_LE(ec, allowed) << SinCosName(routine) << " cosine of " << a[i];
        largest = std::fmax(largest, static_cast<double>(std::fmax(es, ec)));
    }
    std::printf("%s: largest error %.3g units of 2^-53, %.3g of the %g allowed\n", SinCosName(routine),
                largest * 0x1p53, largest / allowed, SinCosUlps(routine));
}

INSTANTIATE_TEST_SUITE_P(Routines, RoutineTest, ::testing::Range(0, 4));

}  // namespace

// The x87 in software, which the page's drawing computes in, against the
// FPU itself: every operation the drawing's definition makes, bit for bit,
// on operands from its range and on ones built to round at a midpoint
// (where a single rounding and two differ); fsincos as the model gives it,
// on the drawing's arguments, the same in all but a few of those the FPU's
// own rounding decides, and never more than an ulp off.
#include "x87.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sincos.h"

namespace {

static_assert(LDBL_MANT_DIG == 64, "the tests hold the model to the x87");

// The FPU's value as the model's fields.
x87t Fpu(long double v) {
    x87t r;
    if (v == 0) {
        r.neg = std::signbit(v);
        return r;
    }
    int e;
    const long double f = std::frexp(v, &e);  // |f| in [0.5, 1)
    r.neg = f < 0;
    r.m = static_cast<std::uint64_t>(std::ldexp(std::fabs(f), 64));
    r.e = e - 64;
    return r;
}

long double Value(const x87t& v) {
    const long double a = std::ldexp(static_cast<long double>(v.m), v.e);
    return v.neg ? -a : a;
}

::testing::AssertionResult Same(const x87t& model, long double fpu, const char* what, long double a, long double b) {
    const x87t f = Fpu(fpu);
    if (model.m == f.m && (model.m == 0 || model.e == f.e) && model.neg == f.neg) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << what << " of " << a << " and " << b << ": model "
                                         << Value(model) << ", FPU " << fpu;
}

// Operands the drawing meets: doubles of every size it uses, integers,
// extended values (sums of a double and a small part), and pairs made to
// land a hair from, or on, a midpoint of the result.
struct Operands {
    std::mt19937_64 rng{5};

    long double Next() {
        std::uniform_int_distribution<int> kind(0, 5), expo(-60, 20), small(-40000, 40000);
        std::uniform_real_distribution<double> unit(0.5, 1);
        const double d = std::ldexp(unit(rng), expo(rng)) * (rng() % 2 != 0 ? -1 : 1);
        switch (kind(rng)) {
        case 0:
            return small(rng);
        case 1:
            return static_cast<long double>(d);
        case 2:
            // A value with all 64 bits in use.
            return static_cast<long double>(d) + static_cast<long double>(d) * std::ldexp(unit(rng), -53);
        case 3:
            return static_cast<long double>(d) * std::ldexp(1.0L, -11) + 1;
        default: {
            // 1 + 2^-64 or 2^-65 and its neighbours: products and sums round at a midpoint.
            std::uniform_int_distribution<int> off(-3, 3);
            return (1 + std::ldexp(1.0L, -63) * off(rng)) * (rng() % 2 != 0 ? -1 : 1) * std::ldexp(1.0L, expo(rng) / 4);
        }
        }
    }
};

TEST(X87Test, OperationsAsTheFpu) {
    Operands ops;
    int failures = 0;
    for (int i = 0; i < 2000000 && failures < 10; ++i) {
        const long double a = ops.Next(), b = ops.Next();
        const x87t ma = Fpu(a), mb = Fpu(b);
        const auto same = [&](const x87t& model, long double fpu, const char* what) {
            const ::testing::AssertionResult r = Same(model, fpu, what, a, b);
            if (!r) {
                ADD_FAILURE() << r.message();
                ++failures;
            }
        };
        same(ma + mb, a + b, "sum");
        same(ma - mb, a - b, "difference");
        same(ma * mb, a * b, "product");
        if (b != 0) same(ma / mb, a / b, "quotient");
        // The drawing's conversions: to a double, and truncated to an integer.
        if (static_cast<double>(ma) != static_cast<double>(a) ||
            (std::fabs(a) < 0x1p62L && static_cast<long long>(ma) != static_cast<long long>(a))) {
            ADD_FAILURE() << std::hexfloat << "conversions of " << a;
            ++failures;
        }
        if ((ma < mb) != (a < b) || (ma > mb) != (a > b)) {
            ADD_FAILURE() << std::hexfloat << "comparison of " << a << " and " << b;
            ++failures;
        }
    }
}

// Loading a double or an integer, and a double's sum rounded twice (to 64
// bits, then to 53) as the drawing's steps are: sums of doubles whose exact
// value lies a hair from a midpoint between doubles.
TEST(X87Test, LoadsAndDoubleRoundingAsTheFpu) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> angle(0, 7);
    std::uniform_int_distribution<int> steps(0, 1023), hair(-4, 4), integer(-70000, 70000);
    long twice = 0;
    for (int i = 0; i < 1000000; ++i) {
        const double v = angle(rng);
        // by's bits below v's last land on half of v's ulp, give or take
        // a few units of 2^-64 relative.
        const double ulp = std::nextafter(v, 8) - v;
        const double by = ulp * (steps(rng) + 0.5 + std::ldexp(hair(rng), -12));
        const double fpu = static_cast<double>(v + static_cast<long double>(by));
        const double model = static_cast<double>(x87t(v) + x87t(by));
        twice += fpu != v + by;
        ASSERT_EQ(fpu, model) << std::hexfloat << v << " + " << by;
        const int n = integer(rng);
        ASSERT_TRUE(Same(x87t(n), n, "load", n, 0));
        ASSERT_TRUE(Same(x87t(by), by, "load", by, 0));
    }
    // The cases are the ones where rounding twice tells.
    EXPECT_GT(twice, 1000);
}

// The drawing's arguments: the whole range, a hair from multiples of π/2
// (where the reduction's π decides the sign of a sine near 0), and exact
// quarter turns of twist (the family of bands whose last circle lands on
// an axis).
TEST(X87Test, SinCosAsFsincos) {
    std::mt19937_64 rng(3);
    const double range = 2 * M_PI + 32767 * 2 * M_PI / 360;
    std::uniform_real_distribution<double> whole(-range, range), hair(-1e-15, 1e-15);
    std::uniform_int_distribution<int> quarter(-368, 368), twist(-32768, 32767);
    std::vector<long double> args;
    for (int i = 0; i < 300000; ++i) {
        args.push_back(whole(rng));
        args.push_back(static_cast<double>(quarter(rng) * (M_PI / 2)) + hair(rng));
        const int quarters = twist(rng) / 90;
        args.push_back(static_cast<double>(static_cast<long double>(quarters * 90) * 2 * 3.141592653589793L / 360));
        args.push_back(static_cast<long double>(whole(rng)) + whole(rng) * 0x1p-60);
    }
    long differ = 0;
    for (const long double a : args) {
        long double s, c;
        SinCosExtended(a, &s, &c);
        x87t ms, mc;
        SinCosExtended(Fpu(a), &ms, &mc);
        for (const auto& [fpu, model] : {std::pair{s, Value(ms)}, std::pair{c, Value(mc)}}) {
            if (fpu == model) continue;
            ++differ;
            // An ulp, 2^-63 relative at most.
            ASSERT_LE(std::fabs(fpu - model), std::fabs(fpu) * 0x1p-63L) << std::hexfloat << a;
        }
        // A sine or cosine of either sign near 0, or 1 and its neighbours, as
        // the FPU gives them.
        ASSERT_EQ(std::signbit(s), std::signbit(Value(ms))) << std::hexfloat << a;
        ASSERT_EQ(std::signbit(c), std::signbit(Value(mc))) << std::hexfloat << a;
    }
    // Measured: 1 % of the values, those the FPU's own rounding decides.
    EXPECT_LT(differ, static_cast<long>(args.size()) * 2 * 2 / 100);
}

}  // namespace

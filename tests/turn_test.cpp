// A circle's turn from pairs of doubles against the extended expression it
// stands for: in the x87 in software (the page's) against the FPU's own,
// and in a quad (__float128) against the quad's: the same double for every
// circle of bands across the settings' range, the extremes of twist and
// radius among them.
#include "turn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "x87.h"

namespace {

const double kPi = 3.141592653589793;

std::uint64_t Bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(TurnTest, PairsGiveTheExtendedDouble) {
    std::mt19937_64 rng(23);
    std::uniform_int_distribution<int> radius(0, 300), far(0, 32767), twist(-32768, 32767), pick(0, 9);
    const int twists[] = {0, 1, -1, 90, -180, 270, 360, 32767, -32768};
    long circles = 0, differ = 0;
    for (int band = 0; band < 2000; ++band) {
        int s0 = radius(rng), s1 = pick(rng) < 8 ? radius(rng) : far(rng);
        if (s0 > s1) std::swap(s0, s1);
        const int tw = band < 9 ? twists[band] : twist(rng);
        const double start = static_cast<double>(s0 / 200.0L * 480), stop = static_cast<double>(s1 / 200.0L * 480);
        int n = 0;
        for (double dst = start; dst < stop && n < 600; dst = static_cast<double>(dst + 0.7L), ++n) {
            const double fpu = ExtendedTurn<long double>(tw, dst, start, stop, kPi);
            const double quad = ExtendedTurn<__float128>(tw, dst, start, stop, kPi);
            const double cases[][2] = {{Turn<x87t>(tw, dst, start, stop, kPi), fpu},
                                       {Turn<__float128>(tw, dst, start, stop, kPi), quad}};
            ++circles;
            for (const auto& c : cases) {
                if (Bits(c[0]) == Bits(c[1])) continue;
                ++differ;
                ADD_FAILURE() << "twist " << tw << ", " << dst << " in " << start << " to " << stop << ": " << c[0]
                              << " against " << c[1] << (&c == cases ? " (the FPU's)" : " (the quad's)");
                if (differ > 10) return;
            }
        }
    }
    EXPECT_GT(circles, 500000);
}

}  // namespace

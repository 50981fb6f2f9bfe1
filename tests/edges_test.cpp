// The picture's definition computed in the x87 in software, as the page
// computes it, draws the FPU's points, in order, where the last bits
// decide them: bands whose last circle turns onto an axis, and bands a
// search finds with points a hair from a pixel's edge. On those the fast
// path draws the definition's points too.
#include "edges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "freshgraphics.h"
#include "graphics.h"
#include "seam.h"
#include "sincos.h"

namespace {

std::uint64_t Points(long (*draw)(spirt, int, int, int), const spirt& s, int midx, int midy) {
    cleardevice();
    SpiralPointsHash();
    draw(s, 480, midx, midy);
    return SpiralPointsHash();
}

using EdgesTest = FreshGraphics;

::testing::AssertionResult SamePoints(const spirt& s, int midx, int midy) {
    const std::uint64_t fpu = Points(DrawSpiralExact, s, midx, midy);
    const bool software = Points(DrawSpiralInSoftware, s, midx, midy) == fpu;
    const bool fast = Points(DrawSpiral, s, midx, midy) == fpu;
    if (software && fast) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "{" << s.start << ", " << s.stop << ", " << s.arms << ", " << s.twist
                                         << ", " << s.direc << "} at " << midx << "," << midy << ":"
                                         << (software ? "" : " the software's points differ")
                                         << (fast ? "" : " the fast path's points differ");
}

// A shard of the family each, in parallel.
class OnAnAxisTest : public EdgesTest, public ::testing::WithParamInterface<int> {};

TEST_P(OnAnAxisTest, TheSoftwareDrawsTheFpusPoints) {
    const std::vector<spirt> bands = OnAnAxis();
    ASSERT_GT(bands.size(), 1000u);
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < bands.size(); i += 8)
        ASSERT_TRUE(SamePoints(bands[i], 320, 240));
}

INSTANTIATE_TEST_SUITE_P(Shards, OnAnAxisTest, ::testing::Range(0, 8));

// Random bands across the menu's range, with twists that turn circles
// onto axes and half-axes (multiples of 15 degrees over the band) and
// centres on and off the screen's middle; those with a point within 1e-10
// of an edge are drawn. A shard each, in parallel.
class EdgeSearchTest : public EdgesTest, public ::testing::WithParamInterface<int> {};

TEST_P(EdgeSearchTest, TheSoftwareDrawsTheFpusPoints) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(GetParam()) + 100);
    std::uniform_int_distribution<int> start(0, 90), width(1, 20), arms(0, 3), sign(0, 1), mult(1, 2184), centre(0, 3);
    const short armses[] = {1, 2, 7, 1500};
    const int mids[][2] = {{320, 240}, {319, 239}, {0, 0}, {640, 480}};
    int found = 0, tried = 0;
    while (found < 25 && tried < 20000) {
        ++tried;
        const short s0 = static_cast<short>(start(rng));
        const spirt s = {s0, static_cast<short>(s0 + width(rng)), armses[arms(rng)],
                         static_cast<short>((sign(rng) != 0 ? 15 : -15) * mult(rng)),
                         static_cast<short>(sign(rng) != 0 ? 1 : -1)};
        const int* mid = mids[centre(rng)];
        if (!OnTheEdge(s, mid[0], mid[1], 1e-10, SinCosMany)) continue;
        ++found;
        EXPECT_TRUE(SamePoints(s, mid[0], mid[1]));
    }
    EXPECT_GE(found, 25) << "of " << tried << " tried";
    std::printf("%d of %d bands tried have a point within 1e-10 of an edge\n", found, tried);
}

INSTANTIATE_TEST_SUITE_P(Shards, EdgeSearchTest, ::testing::Range(0, 8));

}  // namespace

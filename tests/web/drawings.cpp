// The drawing's pictures for a table of bands, one line each: its name, a
// hash of the 640 x 480 indices DrawSpiral leaves, one of the points it
// drew there in order (a point a pixel off shows even where others cover
// it) and the points it computed again exactly; and first a hash of the polynomial sine and
// cosine, the page's, over the drawing's arguments. Built natively and for
// the page, the two lists must give the same hashes: natively the tests
// hold that routine to its bound.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../bands.h"
#include "../edges.h"
#include "graphics.h"
#include "headless.h"
#include "seam.h"
#include "sincos.h"
#include "spiral.h"
#include "spiral_fast.h"

namespace {

// Beyond the pixel tests' bands: the whole range and the boundaries.
const Setting kMoreSettings[] = {
    {"wholeRangeOneArm", {0, 32767, 1, 32767, 1}, 320, 240},
    {"wholeRangeDenseArmsBackwards", {0, 32767, 1500, -32767, -1}, 320, 240},
    {"wholeRangeMostNegativeTwist", {0, 32767, 7, -32768, 1}, 320, 240},
    {"smallestBand", {0, 1, 1500, 32767, 1}, 320, 240},
    {"thinRingAtTheTop", {99, 100, 1, 32767, -1}, 320, 240},
    {"fromTheEdgeToTheCorners", {100, 32767, 1, -32767, -1}, 320, 240},
    {"insideTheScreenDense", {0, 100, 1500, -32767, 1}, 320, 240},
    {"insideTheScreenOneArm", {0, 100, 1, 32767, -1}, 320, 240},
    {"beyondTheCornersOnly", {200, 32767, 1500, -32767, 1}, 320, 240},
    // Near the boundaries: no twist puts every circle's first point on the
    // centre's column, and quarter and half turns of twist put points on a
    // row or column; the bound decides most of them.
    {"noTwistOnTheAxes", {0, 100, 4, 0, 1}, 320, 240},
    {"quarterTurnOnTheAxes", {0, 100, 4, 90, -1}, 320, 240},
    {"halfTurnOnTheAxes", {0, 100, 2, 180, 1}, 320, 240},
    {"oddCentreOnTheAxes", {0, 100, 8, 0, -1}, 319, 239},
};

// The same little generator on every platform: the standard library's
// distributions differ between them.
struct Lcg {
    std::uint64_t s;
    int pick(int lo, int hi) {
        s = s * 6364136223846793005u + 1442695040888963407u;
        return lo + static_cast<int>((s >> 33) % static_cast<std::uint64_t>(hi - lo + 1));
    }
};

std::uint64_t Hash(const korvel::Screen& screen) {
    std::uint64_t h = 14695981039346656037u;
    for (const std::uint8_t p : screen.pixels()) h = (h ^ p) * 1099511628211u;
    return h;
}

// The polynomial: the page's routine, the same bits natively.
int Polynomial() {
    int routine = 0;
    while (routine < SinCosRoutines() && std::strcmp(SinCosName(routine), "vector polynomial") != 0) ++routine;
    return routine;
}

void PolynomialSinCos(const double* a, double* sn, double* cs, int n) { SinCosBy(Polynomial(), a, sn, cs, n); }

// The polynomial's sines and cosines, as bits, of arguments across the
// drawing's range, near multiples of π/2 and in the tables' small range.
void SineCosine() {
    const int routine = Polynomial();
    const double range = 2 * M_PI + 32767 * 2 * M_PI / 360;
    Lcg rng{7};
    std::vector<double> a;
    for (int i = 0; i < 100000; ++i) {
        const double unit = rng.pick(0, 1 << 30) / static_cast<double>(1 << 30);
        a.push_back((2 * unit - 1) * range);
        a.push_back(rng.pick(-368, 368) * (M_PI / 2) + (unit - 0.5) * 2e-6);
        a.push_back(unit * 45);
    }
    std::vector<double> sn(a.size()), cs(a.size());
    SinCosBy(routine, a.data(), sn.data(), cs.data(), static_cast<int>(a.size()));
    std::uint64_t h = 14695981039346656037u;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t b[2];
        std::memcpy(&b[0], &sn[i], sizeof b[0]);
        std::memcpy(&b[1], &cs[i], sizeof b[1]);
        h = ((h ^ b[0]) * 1099511628211u ^ b[1]) * 1099511628211u;
    }
    std::printf("%s of %zu arguments: %016llx\n", SinCosName(routine), a.size(), static_cast<unsigned long long>(h));
}

void Draw(const char* name, spirt band, int midx, int midy) {
    cleardevice();
    const long before = SpiralFallbacks();
    SpiralPointsHash();
    const long points = DrawSpiral(band, 480, midx, midy);
    std::printf("%s {%d, %d, %d, %d, %d} at %d,%d: %016llx, points %016llx, %ld points, %ld again exactly\n", name,
                band.start, band.stop, band.arms, band.twist, band.direc, midx, midy,
                static_cast<unsigned long long>(Hash(korvel::headless::screen())),
                static_cast<unsigned long long>(SpiralPointsHash()), points, SpiralFallbacks() - before);
}

}  // namespace

int main() {
    korvel::headless::openGraphics();
    SineCosine();
    for (const Setting& s : kSettings) Draw(s.name, s.band, s.midx, s.midy);
    for (const Setting& s : kMoreSettings) Draw(s.name, s.band, s.midx, s.midy);
    // Every circle's first point on an axis, a hair to either side of the
    // centre's row or column: a quarter turn of twist per circle.
    for (const spirt& s : kOnTheAxes) Draw("onTheAxes", s, 320, 240);
    // Random bands, mostly on the screen, some with their centre moved.
    Lcg rng{1};
    const int arms[] = {1, 1500, 0, 0};
    for (int i = 0; i < 60; ++i) {
        const auto radius = [&] {
            return static_cast<short>(rng.pick(0, 9) < 8 ? rng.pick(0, 120) : rng.pick(0, 32767));
        };
        spirt s{radius(), radius(), 0, 0, static_cast<short>(rng.pick(0, 1) ? 1 : -1)};
        const int a = arms[rng.pick(0, 3)];
        s.arms = static_cast<short>(a != 0 ? a : rng.pick(1, 40));
        s.twist = static_cast<short>(rng.pick(0, 3) == 0 ? rng.pick(-32768, 32767) : rng.pick(-720, 720));
        int midx = 320, midy = 240;
        if (rng.pick(0, 9) == 0) {
            midx = rng.pick(-700, 1300);
            midy = rng.pick(-700, 1200);
        }
        Draw("random", s, midx, midy);
    }
    // Where the last bits of the extended arithmetic decide a pixel: bands
    // whose last circle turns onto an axis, and bands with a point within
    // 1e-10 of an edge, found by the same search on either side (the
    // polynomial's doubles are the same bits).
    for (const spirt& s : OnAnAxis(true)) Draw("onAnAxis", s, 320, 240);
    Lcg edges{2};
    const short armses[] = {1, 2, 7, 1500};
    const int mids[][2] = {{320, 240}, {319, 239}, {0, 0}, {640, 480}};
    for (int found = 0, tried = 0; found < 150 && tried < 5000; ++tried) {
        const short s0 = static_cast<short>(edges.pick(0, 90));
        const spirt s = {s0, static_cast<short>(s0 + edges.pick(1, 20)), armses[edges.pick(0, 3)],
                         static_cast<short>((edges.pick(0, 1) != 0 ? 15 : -15) * edges.pick(1, 2184)),
                         static_cast<short>(edges.pick(0, 1) != 0 ? 1 : -1)};
        const int* mid = mids[edges.pick(0, 3)];
        if (!OnTheEdge(s, mid[0], mid[1], 1e-10, PolynomialSinCos)) continue;
        ++found;
        Draw("onTheEdge", s, mid[0], mid[1]);
    }
    std::printf("done\n");
    return 0;
}

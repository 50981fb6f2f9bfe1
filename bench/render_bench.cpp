// Drawing the spiral bands, against two floors measured in the same run on
// the same number of points: the fastest vector sine-cosine routine the
// machine has, and the x87's fsincos. Each case is run in turn, several
// rounds, and its median kept: these machines are noisy, so the ratios are
// the figures to read.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "graphics.h"
#include "headless.h"
#include "screenstate.h"
#include "sincos.h"
#include "spiral.h"

namespace {

volatile double sink;

// The sine-cosine arguments of a band's points, in drawing order, in
// double; the same count as DrawSpiral computes (circles past the screen
// are left out as it leaves them out).
void Arguments(const spirt& s, std::vector<double>* args) {
    const long double pi = 3.141592653589793, twopi = 2 * pi;
    const double stop = s.stop / 200.0L * 480, start = s.start / 200.0L * 480;
    const double reach = std::sqrt(321.0 * 321 + 241.0 * 241) + 1;
    for (double dst = start; dst < stop; dst = static_cast<double>(dst + static_cast<long double>(0.7))) {
        if (dst > reach) break;
        if (dst < 0.5) continue;
        const double dang = static_cast<double>(static_cast<long double>(0.7) / dst);
        const double tang = static_cast<double>(
            s.twist * ((dst - static_cast<long double>(start)) / (static_cast<long double>(stop) - start)) * 2 * pi /
            360);
        for (double ang = 0; ang < twopi; ang = static_cast<double>(ang + static_cast<long double>(dang)))
            args->push_back(s.direc * ang + tang);
    }
}

void VectorFloor(const std::vector<double>& args) {
    double sn[512], cs[512], acc = 0;
    for (std::size_t i = 0; i < args.size(); i += 512) {
        const int n = static_cast<int>(std::min<std::size_t>(512, args.size() - i));
        SinCosMany(args.data() + i, sn, cs, n);
        acc += sn[0] + cs[n - 1];
    }
    sink = acc;
}

void X87Floor(const std::vector<double>& args) {
    long double acc = 0;
    for (double a : args) {
        long double sn, cs;
        SinCosExtended(a, &sn, &cs);
        acc += sn + cs;
    }
    sink = static_cast<double>(acc);
}

double Ms(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Drawings with and without the display checks in each round, in turns first.
constexpr int kTurns = 4;

struct Case {
    const char* name;
    std::vector<spirt> bands;
    std::vector<double> args{};
    long points = 0;
    long fallbacks = 0;
    std::vector<double> fast{}, exact{}, vec{}, x87{}, unchecked{};
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    korvel::headless::reset();
    int d = VGA, m = VGAHI;
    initgraph(&d, &m, "");
    std::vector<Case> cases = {
        {"default bands", {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}}},
        {"three bands 0-100 %, 1500 arms",
         {{0, 100, 1500, -180, 1}, {0, 100, 1500, 270, -1}, {0, 100, 1500, 32767, 1}}},
        {"one band 0-32767 %", {{0, 32767, 6, -180, 1}}},
        {"three bands 0-32767 %, 1500 arms",
         {{0, 32767, 1500, -180, 1}, {0, 32767, 1500, 270, -1}, {0, 32767, 1500, -32768, 1}}},
    };
    for (Case& c : cases) {
        for (const spirt& s : c.bands) Arguments(s, &c.args);
        const long before = SpiralFallbacks();
        for (const spirt& s : c.bands) c.points += DrawSpiral(s, 480, 320, 240);
        c.fallbacks = SpiralFallbacks() - before;
    }
    for (int r = 0; r < rounds; ++r) {
        for (Case& c : cases) {
            c.vec.push_back(Ms([&] { VectorFloor(c.args); }));
            c.x87.push_back(Ms([&] { X87Floor(c.args); }));
            // With and without the backend's looks at the display, which
            // the drawing makes every few thousand pixels; in turns first,
            // as whichever runs second finds the caches warmer, and a few
            // times over, as they cost less than the noise of one drawing.
            const auto draw = [&](bool checked) {
                korvel::checkDisplayEvery(checked ? korvel::kDrawingCheckInterval : 0);
                (checked ? c.fast : c.unchecked).push_back(Ms([&] {
                    cleardevice();
                    for (const spirt& s : c.bands) DrawSpiral(s, 480, 320, 240);
                }));
            };
            for (int p = 0; p < kTurns; ++p) {
                draw(p % 2 == 0);
                draw(p % 2 != 0);
            }
            korvel::checkDisplayEvery(korvel::kDrawingCheckInterval);
            c.exact.push_back(Ms([&] {
                cleardevice();
                for (const spirt& s : c.bands) DrawSpiralExact(s, 480, 320, 240);
            }));
        }
    }
    std::printf("Drawing, one core, median of %d rounds; vector floor: %s sine and cosine of as many points\n\n",
                rounds, SinCosName());
    // What the window's looks at the display add beyond the headless
    // backend's: a reading of the clock each.
    constexpr int kReads = 1 << 16;
    const double readNs = Ms([] {
                              for (int i = 0; i < kReads; ++i)
                                  sink = std::chrono::steady_clock::now().time_since_epoch().count();
                          }) *
                          1e6 / kReads;
    std::printf(
        "| case | points | ms | × vector floor | × x87 floor | fallback points | exact path ms | × without display "
        "checks | with the window's clock reads |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Case& c : cases) {
        const double ms = Median(c.fast);
        const double clockMs = static_cast<double>(c.points) / korvel::kDrawingCheckInterval * readNs * 1e-6;
        // Two drawings with the checks, one first and one second, against
        // the two without beside them give one ratio, their geometric mean.
        std::vector<double> checks, withClock;
        for (std::size_t i = 0; i + 1 < c.fast.size(); i += 2) {
            const auto paired = [&](double extra) {
                return std::sqrt((c.fast[i] + extra) / c.unchecked[i] * (c.fast[i + 1] + extra) / c.unchecked[i + 1]);
            };
            checks.push_back(paired(0));
            withClock.push_back(paired(clockMs));
        }
        std::printf("| %s | %ld | %.2f | %.2f | %.2f | %ld | %.2f | %.3f | %.3f |\n", c.name, c.points, ms,
                    ms / Median(c.vec), ms / Median(c.x87), c.fallbacks, Median(c.exact), Median(checks),
                    Median(withClock));
        if (static_cast<std::size_t>(c.points) != c.args.size())
            std::printf("(the floors of %s counted %zu points)\n", c.name, c.args.size());
    }
    return 0;
}

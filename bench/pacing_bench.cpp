// Pacing of the animation on the window backend: the default picture is
// drawn, then the animation's own loop (two palette writes per step, the key
// test, the refresh wait) runs for a while with the clock read at every
// return from the refresh wait. Those returns are compared with the ideal
// schedule, the first return plus k / 60 s.
//
// Needs a display (the driver runs it under Xvfb).
//
//     pacing_bench [SECONDS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "graphics.h"
#include "spiral.h"

namespace {

using Clock = std::chrono::steady_clock;

const spirt kDefaults[3] = {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}};
constexpr double kPeriod = 1.0 / 60;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Fit {
    double slope, intercept;
};

// Least squares y = slope * x + intercept.
Fit fitLine(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {slope, (sy - slope * sx) / n};
}

const char* met(bool ok) { return ok ? "yes" : "NO"; }

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;

    int gd = VGA, gm = VGAHI;
    registerbgidriver(EGAVGA_driver);
    initgraph(&gd, &gm, "");
    if (graphresult() != grOk) {
        std::printf("pacing_bench: no window (is DISPLAY set?)\n");
        return 1;
    }
    setbkcolor(0);
    cleardevice();
    palettetype pal;
    PreparePalette(&pal);
    for (const spirt& s : kDefaults) DrawSpiral(s, getmaxy() + 1, (getmaxx() + 1) / 2, (getmaxy() + 1) / 2);

    // The animation at the defaults (one step, one refresh), as the program
    // runs it, with the clock read where the refresh wait returns.
    std::vector<Clock::time_point> returns;
    returns.reserve(static_cast<std::size_t>(seconds * 60 * 2 + 16));
    const auto begin = Clock::now();
    const double cpu0 = cpuSeconds();
    int col = 1;
    bool keyed = false;
    for (;;) {
        setpalette(col, pal.colors[15]);
        setpalette((col + 6) % 14 + 1, pal.colors[0]);
        col = col % 14 + 1;
        if (kbhit()) {
            keyed = true;
            break;
        }
        waitrefresh();
        const auto t = Clock::now();
        returns.push_back(t);
        if (t - begin >= std::chrono::duration<double>(seconds)) break;
    }
    const double cpu = cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    setallpalette(&pal);
    closegraph();
    if (keyed || returns.size() < 3) {
        std::printf("pacing_bench: the run was cut short (%s)\n", keyed ? "a key arrived" : "too few refreshes");
        return 1;
    }

    // Refresh number and deviation of each return from origin + k / 60 s,
    // the origin being the first return.
    const std::size_t n = returns.size();
    std::vector<double> at(n), dev(n);
    std::vector<long long> k(n);
    for (std::size_t i = 0; i < n; ++i) {
        at[i] = std::chrono::duration<double>(returns[i] - returns[0]).count();
        k[i] = std::llround(at[i] / kPeriod);
        dev[i] = at[i] - static_cast<double>(k[i]) * kPeriod;
    }
    long long missed = 0, doubled = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (k[i] - k[i - 1] > 1) missed += k[i] - k[i - 1] - 1;
        if (k[i] == k[i - 1]) ++doubled;
    }
    double meanAbs = 0, maxAbs = 0, meanSigned = 0;
    for (double d : dev) {
        meanAbs += std::fabs(d);
        maxAbs = std::max(maxAbs, std::fabs(d));
        meanSigned += d;
    }
    meanAbs /= static_cast<double>(n);
    meanSigned /= static_cast<double>(n);
    // The same with the origin placed where it fits best (a late first
    // return shifts every deviation by the same amount).
    double meanAbsCentred = 0;
    for (double d : dev) meanAbsCentred += std::fabs(d - meanSigned);
    meanAbsCentred /= static_cast<double>(n);
    const Fit drift = fitLine(at, dev);  // seconds of deviation per second
    // Drift that one late wake-up cannot fake: the median deviation of the
    // last second against that of the first.
    auto medianDeviation = [&](double from, double to) {
        std::vector<double> v;
        for (std::size_t i = 0; i < n; ++i) {
            if (at[i] >= from && at[i] < to) v.push_back(dev[i]);
        }
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double span = at.back();
    const double slide = medianDeviation(span - 1, span + 1) - medianDeviation(0, 1);
    const double rate = static_cast<double>(n - 1) / span;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < n; ++i) gaps.push_back(at[i] - at[i - 1]);
    const double shortest = *std::min_element(gaps.begin(), gaps.end());
    const double longest = *std::max_element(gaps.begin(), gaps.end());

    std::printf("Pacing: the animation's loop at the defaults on the window backend, %.1f s, %zu refresh waits\n\n", span, n);
    std::printf("| figure | value | goal | met |\n|---|---:|---|---|\n");
    std::printf("| palette steps per second | %.3f | 60.0 ± 0.1 | %s |\n", rate, met(std::fabs(rate - 60) <= 0.1));
    std::printf("| mean deviation from first return + k/60 s | %.3f ms | ≤ 0.5 ms | %s |\n", meanAbs * 1e3, met(meanAbs <= 0.5e-3));
    std::printf("| max deviation | %.3f ms | | |\n", maxAbs * 1e3);
    std::printf("| mean deviation, origin fitted to all returns | %.3f ms | | |\n", meanAbsCentred * 1e3);
    std::printf("| drift: median deviation, last second less first | %+.3f ms | < 0.1 ms | %s |\n", slide * 1e3,
                met(std::fabs(slide) < 0.1e-3));
    std::printf("| drift: least-squares slope of the deviation | %+.4f ms/s (%+.3f ms over the run) | | |\n",
                drift.slope * 1e3, drift.slope * span * 1e3);
    std::printf("| missed steps (a refresh with no return) | %lld | 0 | %s |\n", missed, met(missed == 0));
    std::printf("| doubled steps (two returns in one refresh) | %lld | 0 | %s |\n", doubled, met(doubled == 0));
    std::printf("| shortest / longest interval | %.3f / %.3f ms | | |\n", shortest * 1e3, longest * 1e3);
    std::printf("| CPU of this process (user + system over wall) | %.2f %% | | |\n\n", 100 * cpu / wall);
    return 0;
}

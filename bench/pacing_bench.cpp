// Pacing of the animation on the window backend: the default picture is
// drawn, then the animation's own loop (two palette writes per step, the key
// test, the refresh wait) runs for a while with the clock read at every
// return from the refresh wait. Those returns are compared with the ideal
// schedule, the first return plus k / 60 s, and with the same figures for
// bare sleeps to absolute deadlines (the floor) in the same run.
//
// Needs a display (the driver runs it under Xvfb).
//
//     pacing_bench [SECONDS]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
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

// What a series of wake-ups says about pacing.
struct Pacing {
    std::size_t returns = 0;
    double span = 0;     // first to last return, s
    double rate = 0;     // returns per second
    double meanAbs = 0;  // mean |deviation| from first return + k/60 s
    double maxAbs = 0;
    double meanAbsCentred = 0;  // the same about the mean deviation
    double slide = 0;           // median deviation of the last second less that of the first
    double slope = 0;           // least-squares slope of the deviation, s/s
    long long missed = 0, doubled = 0;
    double shortest = 0, longest = 0;
    double cpu = 0;  // share of a core
};

Pacing analyse(const std::vector<Clock::time_point>& returns, double cpu) {
    Pacing p;
    const std::size_t n = returns.size();
    std::vector<double> at(n), dev(n);
    std::vector<long long> k(n);
    for (std::size_t i = 0; i < n; ++i) {
        at[i] = std::chrono::duration<double>(returns[i] - returns[0]).count();
        k[i] = std::llround(at[i] / kPeriod);
        dev[i] = at[i] - static_cast<double>(k[i]) * kPeriod;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (k[i] - k[i - 1] > 1) p.missed += k[i] - k[i - 1] - 1;
        if (k[i] == k[i - 1]) ++p.doubled;
    }
    double meanSigned = 0;
    for (double d : dev) {
        p.meanAbs += std::fabs(d);
        p.maxAbs = std::max(p.maxAbs, std::fabs(d));
        meanSigned += d;
    }
    p.meanAbs /= static_cast<double>(n);
    meanSigned /= static_cast<double>(n);
    // A late first return shifts every deviation by the same amount.
    for (double d : dev) p.meanAbsCentred += std::fabs(d - meanSigned);
    p.meanAbsCentred /= static_cast<double>(n);
    p.slope = fitLine(at, dev).slope;
    // Drift that one late wake-up cannot fake.
    auto medianDeviation = [&](double from, double to) {
        std::vector<double> v;
        for (std::size_t i = 0; i < n; ++i) {
            if (at[i] >= from && at[i] < to) v.push_back(dev[i]);
        }
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    p.returns = n;
    p.span = at.back();
    p.slide = medianDeviation(p.span - 1, p.span + 1) - medianDeviation(0, 1);
    p.rate = static_cast<double>(n - 1) / p.span;
    p.shortest = 1e9;
    for (std::size_t i = 1; i < n; ++i) {
        p.shortest = std::min(p.shortest, at[i] - at[i - 1]);
        p.longest = std::max(p.longest, at[i] - at[i - 1]);
    }
    p.cpu = cpu;
    return p;
}

// The floor: nothing but sleeps to absolute deadlines 1/60 s apart on the
// same clock, for as long.
std::vector<Clock::time_point> sleepOnly(double seconds) {
    std::vector<Clock::time_point> returns;
    timespec origin{};
    clock_gettime(CLOCK_MONOTONIC, &origin);
    const long long base = static_cast<long long>(origin.tv_sec) * 1'000'000'000 + origin.tv_nsec;
    for (long long k = 1; k <= static_cast<long long>(seconds * 60) + 1; ++k) {
        const long long at = base + k * 1'000'000'000 / 60;
        const timespec until{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
        returns.push_back(Clock::now());
    }
    return returns;
}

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

    const double cpuFloor0 = cpuSeconds();
    const auto floorBegin = Clock::now();
    const std::vector<Clock::time_point> floorReturns = sleepOnly(seconds);
    const double floorCpu =
        (cpuSeconds() - cpuFloor0) / std::chrono::duration<double>(Clock::now() - floorBegin).count();
    const Pacing p = analyse(returns, cpu / wall);
    const Pacing f = analyse(floorReturns, floorCpu);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };

    std::printf(
        "Pacing: the animation's loop at the defaults on the window backend, %.1f s, %zu refresh waits;\n"
        "floor: bare clock_nanosleep to absolute deadlines 1/60 s apart, %.1f s, in the same run\n\n",
        p.span, p.returns, f.span);
    std::printf("| figure | animation loop | floor | × floor | goal | met |\n|---|---:|---:|---:|---|---|\n");
    std::printf("| palette steps per second | %.3f | %.3f | | 60.0 ± 0.1 | %s |\n", p.rate, f.rate,
                met(std::fabs(p.rate - 60) <= 0.1));
    std::printf("| mean deviation from first return + k/60 s | %.3f ms | %.3f ms | %.2f | ≤ 0.5 ms | %s |\n",
                p.meanAbs * 1e3, f.meanAbs * 1e3, ratio(p.meanAbs, f.meanAbs), met(p.meanAbs <= 0.5e-3));
    std::printf("| mean deviation about its mean | %.3f ms | %.3f ms | %.2f | | |\n", p.meanAbsCentred * 1e3,
                f.meanAbsCentred * 1e3, ratio(p.meanAbsCentred, f.meanAbsCentred));
    std::printf("| max deviation | %.3f ms | %.3f ms | %.2f | | |\n", p.maxAbs * 1e3, f.maxAbs * 1e3,
                ratio(p.maxAbs, f.maxAbs));
    std::printf("| drift: median deviation, last second less first | %+.3f ms | %+.3f ms | | < 0.1 ms | %s |\n",
                p.slide * 1e3, f.slide * 1e3, met(std::fabs(p.slide) < 0.1e-3));
    std::printf("| drift: least-squares slope of the deviation, over the run | %+.3f ms | %+.3f ms | | | |\n",
                p.slope * p.span * 1e3, f.slope * f.span * 1e3);
    std::printf("| missed steps (a refresh with no return) | %lld | %lld | | 0 | %s |\n", p.missed, f.missed,
                met(p.missed == 0));
    std::printf("| doubled steps (two returns in one refresh) | %lld | %lld | | 0 | %s |\n", p.doubled, f.doubled,
                met(p.doubled == 0));
    std::printf("| shortest / longest interval | %.3f / %.3f ms | %.3f / %.3f ms | | | |\n", p.shortest * 1e3,
                p.longest * 1e3, f.shortest * 1e3, f.longest * 1e3);
    std::printf("| CPU of this process (user + system over wall) | %.2f %% | %.2f %% | | | |\n\n", 100 * p.cpu,
                100 * f.cpu);
    return 0;
}

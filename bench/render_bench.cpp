// Drawing the spiral bands, against the cost of the sine-cosine evaluations
// alone (the floor) and against plain double trigonometry. Each case is run
// in turn, several rounds, and its median kept: these machines are noisy, so
// the ratios, measured in the same run, are the figures to read.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "graphics.h"
#include "headless.h"
#include "spiral.h"

namespace {

const spirt kDefaults[3] = {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}};

volatile long double sink;

// The arguments the renderer passes for the default bands, in its order.
std::vector<long double> DefaultArguments() {
    std::vector<long double> args;
    const long double pi = 3.141592653589793, twopi = 2 * pi;
    for (const spirt& s : kDefaults) {
        const double stop = s.stop / 200.0L * 480, start = s.start / 200.0L * 480;
        for (double dst = start; dst < stop; dst = static_cast<double>(dst + static_cast<long double>(0.7))) {
            if (dst < 0.5) continue;
            const double dang = static_cast<double>(static_cast<long double>(0.7) / dst);
            const double tang = static_cast<double>(
                s.twist * ((dst - static_cast<long double>(start)) / (static_cast<long double>(stop) - start)) * 2 *
                pi / 360);
            for (double ang = 0; ang < twopi; ang = static_cast<double>(ang + static_cast<long double>(dang)))
                args.push_back(s.direc * static_cast<long double>(ang) + tang);
        }
    }
    return args;
}

void X87SinCos(const std::vector<long double>& args) {
    long double acc = 0;
    for (long double a : args) {
        long double sn, cs;
        __asm__("fsincos" : "=t"(cs), "=u"(sn) : "0"(a));
        acc += sn + cs;
    }
    sink = acc;
}

void LibrarySinCos(const std::vector<long double>& args) {
    long double acc = 0;
    for (long double a : args) {
        long double sn, cs;
        sincosl(a, &sn, &cs);
        acc += sn + cs;
    }
    sink = acc;
}

// The same picture in plain double arithmetic, for comparison only.
void DoubleBands() {
    const double pi = 3.141592653589793, twopi = 2 * pi;
    for (const spirt& s : kDefaults) {
        const double stop = s.stop / 200.0 * 480, start = s.start / 200.0 * 480;
        for (double dst = start; dst < stop; dst += 0.7) {
            if (dst < 0.5) continue;
            const double dang = 0.7 / dst;
            const double tang = s.twist * ((dst - start) / (stop - start)) * 2 * pi / 360;
            for (double ang = 0; ang < twopi; ang += dang) {
                const int col = static_cast<int>(s.arms * (ang / twopi) * 14) % 14 + 1;
                double sn, cs;
                sincos(s.direc * ang + tang, &sn, &cs);
                putpixel(static_cast<int>(sn * dst + 320), static_cast<int>(cs * dst + 240), col);
            }
        }
    }
}

void Bands(const spirt* bands, int n) {
    cleardevice();
    for (int i = 0; i < n; ++i) DrawSpiral(bands[i], 480, 320, 240);
}

struct Case {
    std::string name;
    std::function<void()> run;
    std::vector<double> ms;
    double median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    korvel::headless::reset();
    int d = VGA, m = VGAHI;
    initgraph(&d, &m, "");
    const std::vector<long double> args = DefaultArguments();
    const spirt widest[3] = {{0, 100, 1500, -180, 1}, {0, 100, 1500, 270, -1}, {0, 100, 1500, 32767, 1}};
    const spirt farthest[1] = {{0, 32767, 6, -180, 1}};

    std::vector<Case> cases = {
        {"floor: x87 fsincos", [&] { X87SinCos(args); }, {}},
        {"glibc sincosl", [&] { LibrarySinCos(args); }, {}},
        {"default bands", [] { Bands(kDefaults, 3); }, {}},
        {"default bands, double trig",
         [] {
             cleardevice();
             DoubleBands();
         },
         {}},
        {"three bands 0-100 %, 1500 arms", [&] { Bands(widest, 3); }, {}},
        {"one band 0-32767 %", [&] { Bands(farthest, 1); }, {}},
    };
    for (int r = 0; r < rounds; ++r) {
        for (Case& c : cases) {
            const auto t0 = std::chrono::steady_clock::now();
            c.run();
            const auto t1 = std::chrono::steady_clock::now();
            c.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
    const double floor = cases[0].median();
    const double dbl = cases[3].median();
    std::printf("Drawing (%zu sine-cosine evaluations for the default bands, median of %d rounds)\n\n", args.size(),
                rounds);
    std::printf("| case | ms | × floor | × double trig |\n|---|---:|---:|---:|\n");
    for (const Case& c : cases) {
        std::printf("| %s | %.2f | %.2f | %.2f |\n", c.name.c_str(), c.median(), c.median() / floor, c.median() / dbl);
    }
    return 0;
}

// Bands with points a hair from a pixel's edge, where the last bits of the
// extended arithmetic decide the pixel: the tests draw them on the FPU and
// in the x87 in software (natively and in the page) and compare.
#ifndef KORVEL_TESTS_EDGES_H
#define KORVEL_TESTS_EDGES_H

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "spiral.h"

// One band, 1 arm, whose last circle has a whole radius and whose twist
// turns that circle onto an axis: its first point's sine or cosine is 1 a
// hair off, which rounding to 64 bits makes 1 and a quad does not, so the
// x87 draws it on the next pixel. For inner radii 0 to 98 % and bands 1 to
// 12 % wide, both directions, every twist that does it, or (everyTwist
// false) the largest and middling ones.
inline std::vector<spirt> OnAnAxis(bool everyTwist = false) {
    std::vector<spirt> out;
    for (int s0 = 0; s0 <= 98; ++s0) {
        for (int s1 = s0 + 1; s1 <= s0 + 12 && s1 <= 100; ++s1) {
            // Circle k lies at 2.4 s0 + 0.7 k pixels, whole when 24 s0 + 7 k
            // is a multiple of ten; the last is the largest below 2.4 s1.
            const int k = (24 * (s1 - s0) - 1) / 7;
            if (k == 0 || (24 * s0 + 7 * k) % 10 != 0) continue;
            // Its turn, twist × 7 k / (24 (s1 - s0)) degrees, a multiple of
            // 90 for twists in steps of t.
            const int whole = 2160 * (s1 - s0), t = whole / std::gcd(whole, 7 * k);
            std::vector<int> twists;
            for (int twist = t; twist <= 32767; twist += t) {
                if (everyTwist || twist == 32767 / t * t || twist == 16200 / t * t || twist == 4000 / t * t)
                    twists.push_back(twist);
            }
            for (const int twist : twists) {
                for (const int sign : {1, -1}) {
                    for (const short direc : {1, -1}) {
                        out.push_back({static_cast<short>(s0), static_cast<short>(s1), 1,
                                       static_cast<short>(sign * twist), direc});
                    }
                }
            }
        }
    }
    return out;
}

// Whether a point of band s at (midx, midy) lies within hair of a pixel's
// edge, or a colour's: its coordinates or colour value, computed in double
// with sine and cosine from sincos, that near an integer. The argument 0
// is left out: there both precisions have sine 0 and cosine 1 exactly.
inline bool OnTheEdge(const spirt& s, int midx, int midy, double hair,
                      void (*sincos)(const double* a, double* sn, double* cs, int n)) {
    const double pi = 3.141592653589793, start = s.start / 200.0 * 480, stop = s.stop / 200.0 * 480;
    const double reach = std::hypot(std::fmax(midx + 1.0, 640.0 - midx), std::fmax(midy + 1.0, 480.0 - midy)) + 1;
    const auto near = [hair](double v) { return std::fabs(v - std::nearbyint(v)) < hair; };
    std::vector<double> ang, arg, sn, cs;
    for (double dst = start; dst < stop && dst <= reach; dst += 0.7) {
        if (dst < 0.5) continue;
        const double dang = 0.7 / dst, tang = s.twist * ((dst - start) / (stop - start)) * 2 * pi / 360;
        ang.clear();
        arg.clear();
        for (double a = 0; a < 2 * pi; a += dang) {
            ang.push_back(a);
            arg.push_back(s.direc * a + tang);
        }
        sn.resize(arg.size());
        cs.resize(arg.size());
        sincos(arg.data(), sn.data(), cs.data(), static_cast<int>(arg.size()));
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] == 0) continue;
            const double x = midx + dst * sn[i], y = midy + dst * cs[i], v = s.arms * (ang[i] / (2 * pi)) * 14;
            if (near(x) || near(y) || (ang[i] != 0 && near(v))) return true;
        }
    }
    return false;
}

#endif

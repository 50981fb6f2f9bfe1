// The bands every pixel test draws, natively and in the page: the
// program's defaults, extremes and the centre moved.
#ifndef KORVEL_TESTS_BANDS_H
#define KORVEL_TESTS_BANDS_H

#include "spiral.h"

const spirt kDefaults[3] = {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}};

struct Setting {
    const char* name;
    spirt band;
    int midx, midy;
};

const Setting kSettings[] = {
    {"band1", kDefaults[0], 320, 240},
    {"band2", kDefaults[1], 320, 240},
    {"band3", kDefaults[2], 320, 240},
    {"beyondTheCorners", {0, 300, 7, 500, -1}, 320, 240},
    {"denseArms", {90, 170, 1500, -32767, 1}, 320, 240},
    {"fullTwist", {0, 250, 1, 32767, -1}, 320, 240},
    {"empty", {100, 100, 4, 0, 1}, 320, 240},
    {"reversed", {50, 10, 4, 0, 1}, 320, 240},
    {"cornerCentre", {0, 120, 3, -90, 1}, 0, 0},
    {"farOffCentre", {0, 60, 3, 45, 1}, 32000, -32000},
};

// Bands of 7 k % whose twist turns each circle's first point a quarter turn
// on from the one before (circle n lies at n / (24 k) of the outer radius):
// each lands a hair to one side of the centre's row or column, in doubles
// and in extended precision alike or not, which only the bound tells.
struct OnTheAxes {
    spirt bands[15 * 3 * 4];
    constexpr OnTheAxes() : bands() {
        int n = 0;
        for (short k = 1; k <= 15; ++k) {
            for (short arms : {1, 7, 1500}) {
                for (short turn : {1, -1}) {
                    for (short direc : {1, -1}) {
                        bands[n++] = {0, static_cast<short>(7 * k), arms, static_cast<short>(turn * 2160 * k), direc};
                    }
                }
            }
        }
    }
    const spirt* begin() const { return bands; }
    const spirt* end() const { return bands + sizeof bands / sizeof bands[0]; }
};
const OnTheAxes kOnTheAxes;

#endif

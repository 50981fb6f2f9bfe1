// The spiral bands and the palette animation that turns them.
#ifndef KORVEL_APP_SPIRAL_H
#define KORVEL_APP_SPIRAL_H

#include "graphics.h"

// One band: inner and outer radius in percent of half the screen height,
// how often the fourteen colours repeat around a circle, how far the arms
// turn from the inner to the outer radius in degrees, and their sense (+1/-1).
struct spirt {
    short start;
    short stop;
    short arms;
    short twist;
    short direc;
};

// Draws one band point by point, in colours 1 to 14 when it has 1 to 1500
// arms; gives the number of points it computed. The picture is DrawSpiralExact's for every argument:
// most points are computed in double and checked against a bound on their
// distance from the extended-precision values, and those that could
// truncate otherwise, and bands the bound is not proven for, are computed
// by DrawSpiralExact's rule.
long DrawSpiral(spirt s, int resy, int midx, int midy);

// The same band with every point in extended precision: the picture's
// definition, and DrawSpiral's fallback.
long DrawSpiralExact(spirt s, int resy, int midx, int midy);

// Points DrawSpiral has computed again exactly since the program started.
long SpiralFallbacks();

// Saves the palette in pal, then darkens indices 1-7 and lights 8-14.
void PreparePalette(palettetype* pal);

// Moves the lit window on until a key waits (the key stays unread), then
// restores pal.
void AnimatePalette(const palettetype* pal, short steps, short sweeps);

// Returns at the start of the next display refresh.
void WaitRetrace();

#endif

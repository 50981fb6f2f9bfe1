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

// Draws one band point by point in colours 1 to 14; gives the number of
// points it computed.
long DrawSpiral(spirt s, int resy, int midx, int midy);

// Saves the palette in pal, then darkens indices 1-7 and lights 8-14.
void PreparePalette(palettetype* pal);

// Moves the lit window on until a key waits (the key stays unread), then
// restores pal.
void AnimatePalette(const palettetype* pal, short steps, short sweeps);

// Returns at the start of the next display refresh.
void WaitRetrace();

#endif

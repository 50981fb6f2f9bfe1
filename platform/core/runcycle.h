// A run's palette cycle, worked out from the screen it shows: the lit
// window of seven among indices 1-14 moves on a step at a time, so the
// pictures repeat once it has gone round.
#ifndef KORVEL_PLATFORM_RUNCYCLE_H
#define KORVEL_PLATFORM_RUNCYCLE_H

#include "refreshclock.h"
#include "screen.h"

namespace korvel {

constexpr int kCycleIndices = 14;  // palette indices 1 to 14 take turns

// Whether the palette is a run's: indices 1-14 seven in a row (round the
// ring) in index 15's value, the other seven in index 0's, the two apart.
bool showsRun(const Palette& palette);

// One whole cycle: how many frames, the palette steps each makes, and the
// refreshes each stays on the screen, for a run of the given settings
// (whose frames make at least one step and wait at least one refresh).
struct Cycle {
    int frames;
    int stepsPerFrame;
    int refreshesPerFrame;
};
Cycle runCycle(int steps, int sweeps);

// The palette frame `frame` of the cycle shows, from the one shown now.
Palette cyclePalette(const Palette& now, const Cycle& cycle, int frame);

}  // namespace korvel

#endif

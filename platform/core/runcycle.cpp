/*
 * Recognises a run's palette, works out after how many frames its pattern comes back, and gives
 * the palette of a frame directly, without stepping through the earlier ones.
 */
#include "runcycle.h"

#include <algorithm>
#include <numeric>

namespace korvel {

bool showsRun(const Palette& palette) {
    const std::int8_t dark = palette[0];
    const std::int8_t lit = palette[kPaletteSize - 1];
    if (dark == lit) return false;
    int lits = 0, starts = 0;
    for (std::size_t i = 1; i <= kCycleIndices; ++i) {
        const std::int8_t v = palette[i];
        const std::int8_t before = palette[i == 1 ? kCycleIndices : i - 1];
        if (v != lit && v != dark) return false;
        if (v == lit) ++lits;
        if (v == lit && before != lit) ++starts;
    }
    return lits == kCycleIndices / 2 && starts == 1;
}

Cycle runCycle(int steps, int sweeps) {
    const int perFrame = std::max(steps, 1);
    // Four steps a frame share the factor 2 with 14, so 7 frames come round; 14 steps leave
    // remainder 0, and gcd(0, 14) is 14, so one frame does.
    return {kCycleIndices / std::gcd(perFrame % kCycleIndices, kCycleIndices), perFrame, std::max(sweeps, 1)};
}

Palette cyclePalette(const Palette& now, const Cycle& cycle, int frame) {
    // Each step lights the index after the window and darkens its first:
    // index i shows what index i - 1 showed.
    const auto shift = static_cast<std::size_t>((static_cast<long long>(frame) * cycle.stepsPerFrame) % kCycleIndices);
    Palette p = now;
    // With a shift of 1, index 14's value wraps to index 1.
    for (std::size_t i = 0; i < kCycleIndices; ++i) p[1 + (i + shift) % kCycleIndices] = now[1 + i];
    return p;
}

}  // namespace korvel

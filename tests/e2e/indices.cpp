// The default run's drawing as the program leaves it, on the headless
// backend: the 640 x 480 palette indices, a byte each, row by row, on
// standard output. What a run shows anywhere is this at some phase of the
// palette's turn.
#include <cstdio>
#include <cstdlib>

#include "entry.h"
#include "headless.h"

int main() {
    static bool written = false;
    korvel::headless::reset();
    korvel::headless::onIdle([] { korvel::headless::typeKey(written ? 'Q' : 'R'); });
    // The first refresh of the run: the drawing is done.
    korvel::headless::onTick([](korvel::Nanos) {
        if (written) return;
        const auto& pixels = korvel::headless::screen().pixels();
        if (std::fwrite(pixels.data(), 1, pixels.size(), stdout) != pixels.size()) std::_Exit(1);
        written = true;
        korvel::headless::typeKey(' ');
    });
    return RunMain();
}

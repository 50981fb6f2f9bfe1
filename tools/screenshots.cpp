// Takes the README's pictures with the program itself on the headless
// backend: the menu as it opens, and the spiral turning after R.
// screenshots MENU.png SPIRAL.png
#include <cstdio>
#include <cstdlib>

#include "entry.h"
#include "headless.h"
#include "png.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MENU.png SPIRAL.png\n", argv[0]);
        return 2;
    }
    static const char* menu = argv[1];
    static const char* spiral = argv[2];
    static int ticks = 0;
    korvel::headless::reset();
    korvel::headless::onIdle([] {
        if (ticks == 0) {
            if (!korvel::writePng(korvel::headless::screen(), menu)) std::_Exit(1);
            korvel::headless::typeKey('R');
        } else {
            korvel::headless::typeKey('Q');
        }
    });
    // A few refreshes into the run, with the lit window part way round.
    korvel::headless::onTick([](korvel::Nanos) {
        if (++ticks == 5) {
            if (!korvel::writePng(korvel::headless::screen(), spiral)) std::_Exit(1);
            korvel::headless::typeKey(' ');
        }
    });
    return RunMain();
}

// The whole program on the headless backend, driven by an arbitrary key
// stream: a byte 1-255 is a character, 0 and a scan code (1-255) an extended
// key. Keys are typed when the menu waits for one and at every tick of the
// virtual clock (the editor's delays, the animation's refresh waits, the
// menu's redraws) while the keyboard buffer is empty. After the stream, or
// after a cap on keys and ticks, it gets a few Enters and then, at the menu,
// Q, so every run ends.
//
// The program ends by exit(0). The target is linked with --wrap=exit: while
// the program runs, its exit jumps back here with the status, which must be
// 0. Only the frames of main (and gerrcrash) are left that way, and those
// hold nothing with a destructor.
//
// At every menu the screen must hold only palette indices 0-15 and the
// default palette: the run before it restored the colours, and a write past
// the pixels would land in the palette beside them.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "entry.h"
#include "fuzzcheck.h"
#include "graphics.h"
#include "headless.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

constexpr long kMaxKeys = 3000;
constexpr long kMaxTicks = 200000;
// A run draws the bands; more than this many runs an input make it slow
// without reaching more code. Further R presses become a plain key.
constexpr int kMaxRuns = 1;
// Past the end a few Enters leave a field or a run. More would keep the menu
// redrawing for good, as each redraw passes time too (the menu's picture is
// held to the next refresh), so after these the menu waits and gets its Q.
constexpr int kEndingEnters = 8;

struct Drive {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    long keys = 0;
    long ticks = 0;
    long menus = 0;
    long menusAfterEnd = 0;
    int runs = 0;
    int endingEnters = 0;
    bool ending = false;
};

Drive* drive = nullptr;
bool running = false;
std::jmp_buf back;
int exitStatus = -1;

bool Ending(Drive* d) {
    if (!d->ending && (d->pos >= d->size || d->keys >= kMaxKeys || d->ticks >= kMaxTicks)) d->ending = true;
    return d->ending;
}

// The next key of the stream, 0 when it has ended.
int NextKey(Drive* d) {
    while (!Ending(d)) {
        int key = d->data[d->pos++];
        if (key == 0) {
            const int scan = fuzz::Byte(d->data, d->size, &d->pos);
            if (scan == 0) continue;  // no key has scan code 0
            key = -scan;
        }
        if (key == 'r' || key == 'R') {
            if (d->runs >= kMaxRuns)
                key = 'x';
            else
                ++d->runs;
        }
        ++d->keys;
        return key;
    }
    return 0;
}

void Type(int key) {
    if (key > 0) {
        FUZZ_CHECK(korvel::headless::typeKey(key));
    } else {
        FUZZ_CHECK(korvel::headless::typeExtended(-key));
    }
}

void Tick(korvel::Nanos) {
    Drive* d = drive;
    ++d->ticks;
    // Past the end nothing but Enter comes, which leaves the field and the
    // animation: a tick long after that means the program hangs.
    FUZZ_CHECK(d->ticks < kMaxTicks + 10000);
    if (kbhit()) return;
    const int key = NextKey(d);
    if (key) {
        Type(key);
    } else if (d->endingEnters < kEndingEnters) {
        ++d->endingEnters;
        Type(13);
    }
}

void Idle() {
    Drive* d = drive;
    ++d->menus;
    fuzz::CheckPixels();
    FUZZ_CHECK(korvel::headless::screen().palette() == korvel::kDefaultPalette);
    const int key = NextKey(d);
    if (key) {
        Type(key);
        return;
    }
    FUZZ_CHECK(++d->menusAfterEnd < 3);
    Type('Q');
}

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (!running) __real_exit(status);
    running = false;
    exitStatus = status;
    std::longjmp(back, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Drive d;
    d.data = data;
    d.size = size;
    drive = &d;
    korvel::headless::reset();
    korvel::headless::onTick(Tick);
    korvel::headless::onIdle(Idle);
    exitStatus = -1;
    if (setjmp(back) == 0) {
        running = true;
        RunMain();
        running = false;
        FUZZ_CHECK(!"the program's main returned");
    }
    FUZZ_CHECK(exitStatus == 0);
    fuzz::CheckPixels();
    korvel::headless::reset();
    drive = nullptr;
    return 0;
}

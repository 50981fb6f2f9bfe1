/*
 * Runs the graphics layer with no display and no real time: a wait returns at once after moving a
 * virtual clock, and input comes from a queue the caller fills. The backend object holds the
 * clock, counters and hooks, and the functions of the headless namespace reach it, the keys and
 * the screen through the shared active state. Hooks run inside the wait that triggers them, before
 * the program goes on.
 */
#include "headless.h"

#include <cstdio>
#include <cstdlib>

#include "backend.h"
#include "graphics.h"
#include "state.h"

namespace korvel {
namespace {

class HeadlessBackend final : public Backend {
public:
    bool open(Screen& /*screen*/, KeyQueue& /*keys*/) override { return !displayMissing; }
    void close() override {}

    void waitRefresh() override {
        ++refreshWaits;
        // Strictly after the clock, so a wait begun exactly on a refresh takes a whole period:
        // from 0 it moves to 16,666,666 ns.
        advanceTo(schedule.nextAfter(clock));
    }
    void sleepFor(unsigned milliseconds) override { advanceTo(clock + std::chrono::milliseconds{milliseconds}); }
    void waitForKey() override {
        if (idle) idle();
        if (!activeKeys().pending()) {
            std::fputs("headless: getch with no key queued\n", stderr);
            std::abort();
        }
    }
    void pollInput() override {}

    // Text mode reads the same queue; an empty one is the end of input.
    int textGetch() override { return activeKeys().pending() ? activeKeys().get() : '\r'; }
    bool textKbhit() override { return activeKeys().pending(); }

    void advanceTo(Nanos t) {
        // Set before the hook runs, so now() called inside it gives the time reached.
        clock = t;
        if (tick) tick(clock);
    }

    bool displayMissing = false;
    Nanos clock{0};
    RefreshSchedule schedule{};
    std::int64_t refreshWaits = 0;
    std::function<void(Nanos)> tick;
    std::function<void()> idle;
};

// The cast is unchecked: it holds only while the active backend is the one made by makeBackend
// below.
HeadlessBackend& backend() { return static_cast<HeadlessBackend&>(activeBackend()); }

}  // namespace

std::unique_ptr<Backend> makeBackend() { return std::make_unique<HeadlessBackend>(); }

namespace headless {

void reset() {
    closegraph();
    HeadlessBackend& b = backend();
    b.displayMissing = false;
    b.clock = Nanos{0};
    b.refreshWaits = 0;
    b.tick = nullptr;
    b.idle = nullptr;
    activeKeys().clear();
    activeScreen().reset();
}

void setDisplayMissing(bool missing) { backend().displayMissing = missing; }

// A keyboard gives neither a character 0 nor a scan code 0, and nothing
// above 255: refuse them rather than queue what getch could not give back.
bool typeKey(int code) {
    return code > 0 && code < 256 && activeKeys().push(character(static_cast<std::uint8_t>(code)));
}
bool typeExtended(int scan) {
    return scan > 0 && scan < 256 && activeKeys().push(extended(static_cast<std::uint8_t>(scan)));
}
void typeText(const char* text) {
    // By way of unsigned char, since a signed char above 127 would arrive negative and be refused:
    // byte 0xE9 must come as 233, not -23.
    for (const char* p = text; *p; ++p) typeKey(static_cast<unsigned char>(*p));
}

Nanos now() { return backend().clock; }
std::int64_t refreshWaits() { return backend().refreshWaits; }
void onTick(std::function<void(Nanos)> hook) { backend().tick = std::move(hook); }
void onIdle(std::function<void()> hook) { backend().idle = std::move(hook); }
Screen& screen() { return activeScreen(); }

}  // namespace headless
}  // namespace korvel

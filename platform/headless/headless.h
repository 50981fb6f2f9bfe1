// The headless backend: the same screen in memory, keystrokes queued by the
// caller and a virtual clock that refresh waits and delays advance at once.
// It scans out as the window does, at the first look at the clock after each
// refresh starts, and keeps a list of the frames it showed.
#ifndef KORVEL_PLATFORM_HEADLESS_H
#define KORVEL_PLATFORM_HEADLESS_H

#include <cstdint>
#include <functional>
#include <vector>

#include "refreshclock.h"
#include "screen.h"

namespace korvel::headless {

// Back to the state of a fresh process: graphics closed, no keys, clock at 0,
// no hooks, no frames, drawing in no time, display available.
void reset();
// reset(), then graphics opened in the VGA mode, as most tests and tools
// start; gives graphresult().
int openGraphics();
// While set, opening graphics fails as if no display were attached.
void setDisplayMissing(bool missing);

// Queue keystrokes as the keyboard would; false when the buffer was full or
// the code is not one a key can give.
bool typeKey(int code);  // a character, 1 to 255
bool typeExtended(int scan);
void typeText(const char* text);

Nanos now();
std::int64_t refreshWaits();
// Called after every advance of the virtual clock, with the time it reached,
// but for the wait to show the screen before getch blocks.
void onTick(std::function<void(Nanos)> hook);
// Called when getch would block on an empty buffer; it should queue a key.
// Without a hook, or when the hook queues nothing, the process aborts: the
// test ran out of keys.
void onIdle(std::function<void()> hook);

Screen& screen();

// One refresh's picture: which refresh showed it, counted from the opening
// of graphics, and the versions of the screen it showed.
struct Frame {
    std::int64_t refresh;
    std::uint64_t pixelVersion;
    std::uint64_t paletteVersion;
};
const std::vector<Frame>& frames();
// Called at every frame shown, with the screen it shows.
void onScanOut(std::function<void(const Frame&, const Screen&)> hook);
// How far the virtual clock moves at each of the drawing's looks at it
// (every kDrawingCheckInterval operations); 0, the default, draws in no time.
void setDrawingCost(Nanos perCheck);
// The user closes the window: the program ends at its next look at the
// display, as the window backend has it.
void closeWindow();
// Between the program's runturns(1) and runturns(0): a run turns, and the
// window would hold the desktop's screensaver off.
bool turning();

}  // namespace korvel::headless

#endif

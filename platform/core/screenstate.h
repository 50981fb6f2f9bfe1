// The process's one screen state, its keys and its backend, for the
// backends and the tests; and how often drawing lets the backend look.
#ifndef KORVEL_PLATFORM_SCREENSTATE_H
#define KORVEL_PLATFORM_SCREENSTATE_H

#include "backend.h"

namespace korvel {

Screen& activeScreen();
KeyQueue& activeKeys();
Backend& activeBackend();

// Drawing operations between two calls of the backend's drawing(): few
// enough that a refresh is met within microseconds (4096 points take some
// 10 µs on the fast path, 150 µs on the exact one), many enough that the
// clock is read rarely. 0 never calls it (for measuring what the calls cost).
constexpr int kDrawingCheckInterval = 4096;
void checkDisplayEvery(int operations);

}  // namespace korvel

#endif

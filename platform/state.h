// The process's one screen state, for the backends and the tests.
#ifndef KORVEL_PLATFORM_STATE_H
#define KORVEL_PLATFORM_STATE_H

#include "backend.h"

namespace korvel {

Screen& activeScreen();
KeyQueue& activeKeys();
Backend& activeBackend();

// Drawing operations between two calls of the backend's drawing(): few
// enough that a refresh is met within microseconds, many enough that the
// clock is read rarely. 0 never calls it (for measuring what the calls cost).
constexpr int kDrawingCheckInterval = 512;
void checkDisplayEvery(int operations);

}  // namespace korvel

#endif

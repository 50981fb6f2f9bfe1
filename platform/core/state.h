// The process's one screen state, for the backends and the tests.
#ifndef KORVEL_PLATFORM_STATE_H
#define KORVEL_PLATFORM_STATE_H

#include <string>

#include "backend.h"

namespace korvel {

Screen& activeScreen();
KeyQueue& activeKeys();
Backend& activeBackend();

// What the program last shared of its settings: the text, empty before it
// shared any, and its runs' palette steps and refreshes a frame.
struct SharedSettings {
    std::string text;
    int steps = 1;
    int sweeps = 1;
};
const SharedSettings& sharedSettings();

// Drawing operations between two calls of the backend's drawing(): few
// enough that a refresh is met within microseconds (4096 points take some
// 10 µs on the fast path, 150 µs on the exact one), many enough that the
// clock is read rarely. 0 never calls it (for measuring what the calls cost).
constexpr int kDrawingCheckInterval = 4096;
void checkDisplayEvery(int operations);

}  // namespace korvel

#endif

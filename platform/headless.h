// The headless backend: the same screen in memory, keystrokes queued by the
// caller and a virtual clock that refresh waits and delays advance at once.
#ifndef KORVEL_PLATFORM_HEADLESS_H
#define KORVEL_PLATFORM_HEADLESS_H

#include <cstdint>
#include <functional>

#include "refreshclock.h"
#include "screen.h"

namespace korvel::headless {

// Back to the state of a fresh process: graphics closed, no keys, clock at 0,
// no hooks, display available.
void reset();
// While set, opening graphics fails as if no display were attached.
void setDisplayMissing(bool missing);

// Queue keystrokes as the keyboard would; false when the buffer was full or
// the code is not one a key can give.
bool typeKey(int code);  // a character, 1 to 255
bool typeExtended(int scan);
void typeText(const char* text);

Nanos now();
std::int64_t refreshWaits();
// Called after every advance of the virtual clock, with the time it reached.
void onTick(std::function<void(Nanos)> hook);
// Called when getch would block on an empty buffer; it should queue a key.
// Without a hook, or when the hook queues nothing, the process aborts: the
// test ran out of keys.
void onIdle(std::function<void()> hook);

Screen& screen();

}  // namespace korvel::headless

#endif

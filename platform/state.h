// The process's one screen state, for the backends and the tests.
#ifndef KORVEL_PLATFORM_STATE_H
#define KORVEL_PLATFORM_STATE_H

#include "backend.h"

namespace korvel {

Screen& activeScreen();
KeyQueue& activeKeys();
Backend& activeBackend();

}  // namespace korvel

#endif

// SDL's key events in the core's words (keypress.h).
#ifndef KORVEL_PLATFORM_DESKTOP_SDLKEYS_H
#define KORVEL_PLATFORM_DESKTOP_SDLKEYS_H

#include <SDL_keyboard.h>

#include "keypress.h"

namespace korvel {

KeyPress keyPress(const SDL_Keysym& sym);

}  // namespace korvel

#endif

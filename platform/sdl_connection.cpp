// The display connection under a window, for waiting on it directly. Kept
// apart: SDL's window-system header brings in Xlib and its macros.
#include <SDL_syswm.h>

#include "sdl_window.h"

namespace korvel {

int displayConnection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

}  // namespace korvel

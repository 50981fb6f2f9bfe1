// One window system's side of display.h, for the window SDL opened on it:
// windowsystem.cpp picks the table by the window's subsystem.
#ifndef KORVEL_PLATFORM_DESKTOP_WINDOWSYSTEM_H
#define KORVEL_PLATFORM_DESKTOP_WINDOWSYSTEM_H

#include <SDL.h>
#include <SDL_syswm.h>

namespace korvel {

struct WindowSystem {
    SDL_SYSWM_TYPE subsystem;
    const char* driver;  // SDL's name for its video driver
    // A frame may come around the window that SDL does not measure.
    bool (*framesWindows)();
    void (*watchWindow)(SDL_Window* window);
    bool (*windowGone)();
    void (*windowClosing)();
    void (*checkConnection)();
    bool (*windowManagerRuns)(SDL_Window* window);
    bool (*toggleManagedFullscreen)(SDL_Window* window);
    bool (*managedFullscreen)(SDL_Window* window);
    void (*markFullscreen)(SDL_Window* window, bool full);
    int (*connection)(SDL_Window* window);
    // Each system's side of watchDisplayErrors(), watchDisplay() and
    // trueColourVisual().
    void (*watchErrors)();
    void (*watchDisplay)();
    unsigned long (*trueColourVisual)(SDL_Window* window);
    void (*resumeServerScreenSaver)(SDL_Window* window);
};

extern const WindowSystem kX11System;
extern const WindowSystem kWaylandSystem;

}  // namespace korvel

#endif

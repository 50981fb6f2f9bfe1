// The window system under the window, picked by what SDL opened it on.
#include "windowsystem.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "display.h"
#include "screenshot.h"
#include "signals.h"

namespace korvel {
namespace {

// Any other window system: nothing to watch, SDL does it all.
const WindowSystem kOther = {
    SDL_SYSWM_UNKNOWN,
    "",
    [] { return true; },
    [](SDL_Window* /*window*/) {},
    [] { return false; },
    [] {},
    [] {},
    [](SDL_Window* /*window*/) { return true; },
    [](SDL_Window* /*window*/) { return false; },
    [](SDL_Window* /*window*/) { return false; },
    [](SDL_Window* /*window*/, bool /*full*/) {},
    [](SDL_Window* /*window*/) { return -1; },
    [] {},
    [] {},
    [](SDL_Window* /*window*/) { return 0UL; },
    [](SDL_Window* /*window*/) {},
};

const WindowSystem* const kSystems[] = {&kX11System, &kWaylandSystem};

const WindowSystem& systemOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return kOther;
    for (const WindowSystem* system : kSystems) {
        if (system->subsystem == info.subsystem) return *system;
    }
    return kOther;
}

const WindowSystem* watched = &kOther;

}  // namespace

bool framesUnmeasured() {
    const char* driver = SDL_GetCurrentVideoDriver();
    for (const WindowSystem* system : kSystems) {
        if (driver && std::strcmp(system->driver, driver) == 0) return system->framesWindows();
    }
    return kOther.framesWindows();
}

int displayConnection(SDL_Window* window) { return systemOf(window).connection(window); }

bool windowSystemBehind(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem != SDL_SYSWM_UNKNOWN;
}

void watchWindow(SDL_Window* window) {
    watched = &systemOf(window);
    watched->watchWindow(window);
}

bool windowGone() { return watched->windowGone(); }
void windowClosing() { watched->windowClosing(); }
void checkConnection() { watched->checkConnection(); }

void cannotGet(const char* what) {
    if (windowGone()) return;
    restoreTerminal();
    std::fprintf(stderr, "korvel: cannot get %s: %s\n", what, SDL_GetError());
    std::fflush(nullptr);
    // Not exit(): the window's teardown would run under the presenter
    // that called; the display frees what was ours.
    _exit(1);
}

void connectionLost() {
    // Seen on two threads at once, one line: the second waits for the end.
    static std::atomic<bool> seen{false};
    if (seen.exchange(true)) {
        for (;;) pause();
    }
    static constexpr char kLine[] = "korvel: lost the connection to the display\n";
    // The pictures asked for are written, or said not to be, first.
    finishPictures();
    restoreTerminal();
    std::fflush(stdout);
    (void)!write(lastWords(), kLine, sizeof kLine - 1);
    _exit(1);
}

void watchDisplayErrors() {
    for (const WindowSystem* system : kSystems) system->watchErrors();
}

void watchDisplay() {
    for (const WindowSystem* system : kSystems) system->watchDisplay();
}

unsigned long trueColourVisual(SDL_Window* window) { return systemOf(window).trueColourVisual(window); }

bool windowManagerRuns(SDL_Window* window) { return systemOf(window).windowManagerRuns(window); }
bool toggleManagedFullscreen(SDL_Window* window) { return systemOf(window).toggleManagedFullscreen(window); }
bool managedFullscreen(SDL_Window* window) { return systemOf(window).managedFullscreen(window); }
void markFullscreen(SDL_Window* window, bool full) { systemOf(window).markFullscreen(window, full); }
void resumeServerScreenSaver(SDL_Window* window) { systemOf(window).resumeServerScreenSaver(window); }

}  // namespace korvel

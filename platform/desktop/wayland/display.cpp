// The Wayland connection under a window: whether the compositor can take a
// window at all, and its end.
#include "display.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "windowsystem.h"

namespace korvel {
namespace {

struct DisplayCloser {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
using DisplayHandle = std::unique_ptr<wl_display, DisplayCloser>;

// Longer than any compositor at work takes to list its globals.
constexpr std::chrono::seconds kProbeTimeout{5};

struct Listing {
    bool seat = false;
    bool done = false;
};

void onGlobal(void* data, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface, uint32_t /*version*/) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) static_cast<Listing*>(data)->seat = true;
}
void onGlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onSynced(void* data, wl_callback* /*callback*/, uint32_t /*serial*/) { static_cast<Listing*>(data)->done = true; }
const wl_callback_listener kSyncListener = {onSynced};

// Takes in what the compositor sends until `listing` is done, for no
// longer than the deadline; false when it fails or falls silent.
bool dispatchUntilDone(wl_display* display, const Listing& listing, std::chrono::steady_clock::time_point deadline) {
    using std::chrono::milliseconds;
    while (!listing.done) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) return false;
        }
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd connection{wl_display_get_fd(display), POLLIN, 0};
        if (left.count() <= 0 || poll(&connection, 1, static_cast<int>(left.count())) <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
}

struct Watch {
    wl_display* display = nullptr;
};
Watch watch;

wl_display* waylandDisplay(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    return info.info.wl.display;
}

}  // namespace

namespace wayland {

void watchWindow(SDL_Window* window) { watch.display = waylandDisplay(window); }

void checkConnection() {
    if (watch.display && wl_display_get_error(watch.display) != 0) connectionLost();
}

}  // namespace wayland

Compositor probeCompositor() {
    const DisplayHandle display(wl_display_connect(nullptr));
    if (!display) return Compositor::Silent;
    Listing listing;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kRegistryListener, &listing);
    wl_callback* synced = wl_display_sync(display.get());
    wl_callback_add_listener(synced, &kSyncListener, &listing);
    const bool answered = dispatchUntilDone(display.get(), listing, std::chrono::steady_clock::now() + kProbeTimeout);
    wl_callback_destroy(synced);
    wl_registry_destroy(registry);
    if (!answered) return Compositor::Silent;
    return listing.seat ? Compositor::Usable : Compositor::Seatless;
}

// A compositor manages every window; fullscreen is SDL's to ask for.
const WindowSystem kWaylandSystem = {
    SDL_SYSWM_WAYLAND,
    wayland::watchWindow,
    [] { return false; },
    [] {},
    wayland::checkConnection,
    [](SDL_Window* /*window*/) { return true; },
    [](SDL_Window* /*window*/) { return false; },
    [](SDL_Window* /*window*/) { return false; },
    [](SDL_Window* /*window*/) { return -1; },
};

}  // namespace korvel

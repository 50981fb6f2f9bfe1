// The Wayland connection under a window: whether the compositor can take a
// window at all, and its end.
#include "compositor.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "display.h"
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
    bool decorations = false;
    bool done = false;
};

void onGlobal(void* data, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface, uint32_t /*version*/) {
    auto* listing = static_cast<Listing*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) listing->seat = true;
    // SDL asks such a compositor to draw the frame itself.
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) listing->decorations = true;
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

// A thread that takes no signals, from its first instruction on: they go
// to the main thread, whose waits they must end.
template <class Body>
std::thread withoutSignals(Body body) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    struct Restore {
        const sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    return std::thread(std::move(body));
}

// The compositor's end, seen on a connection of our own as it happens,
// whatever the program is doing: SDL and libdecor wait for the compositor
// in loops that a dead connection turns into a spin. Sleeps in poll() until
// the connection hangs up, or until the window goes.
class HangupWatch {
public:
    // Throws std::system_error when it cannot be had.
    explicit HangupWatch(DisplayHandle display) : display_(std::move(display)), wake_(eventfd(0, EFD_CLOEXEC)) {
        if (wake_ < 0) throw std::system_error(errno, std::generic_category());
        try {
            thread_ = withoutSignals([this, connection = wl_display_get_fd(display_.get())] { watch(connection); });
        } catch (const std::system_error&) {
            close(wake_);
            throw;
        }
    }
    ~HangupWatch() {
        const std::uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
        close(wake_);
    }
    HangupWatch(const HangupWatch&) = delete;
    HangupWatch& operator=(const HangupWatch&) = delete;

private:
    void watch(int connection) const {
        // No events asked for on the connection: a hang-up or an error
        // comes anyway.
        std::array<pollfd, 2> fds{{{connection, 0, 0}, {wake_, POLLIN, 0}}};
        while (poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {}
        if (fds[1].revents == 0 && (fds[0].revents & (POLLHUP | POLLERR))) connectionLost();
    }

    DisplayHandle display_;
    int wake_;
    std::thread thread_;
};

// libdecor draws a frame only through a plugin it finds in its folders;
// without one a window has none.
bool libdecorPlugin() {
#ifdef KORVEL_LIBDECOR_PLUGINS
    const char* given = std::getenv("LIBDECOR_PLUGIN_DIR");
    const std::string folders = given ? given : KORVEL_LIBDECOR_PLUGINS;
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        std::error_code error;
        for (std::filesystem::directory_iterator it(folders.substr(at, end - at), error), last; !error && it != last;
             it.increment(error)) {
            if (it->path().extension() == ".so") return true;
        }
        at = end + 1;
    }
    return false;
#else
    return true;
#endif
}

struct Watch {
    wl_display* display = nullptr;
    DisplayHandle probed;                 // the probe's connection, kept for the watch
    std::unique_ptr<HangupWatch> hangup;  // from SDL's start until the window closes
    bool framed = true;                   // a frame SDL cannot measure comes around windows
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

void windowClosing() { watch.hangup.reset(); }

bool framesWindows() { return watch.framed; }

void watchDisplay() {
    DisplayHandle probed = std::move(watch.probed);
    // SDL may have fallen back to X11, whose session the compositor's end
    // does not end.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!probed || !driver || std::strcmp(driver, "wayland") != 0) return;
    // Short of memory for a thread, the compositor's end goes unwatched.
    try {
        watch.hangup = std::make_unique<HangupWatch>(std::move(probed));
    } catch (const std::system_error&) {}
}

}  // namespace wayland

Compositor probeCompositor() {
    DisplayHandle display(wl_display_connect(nullptr));
    if (!display) return Compositor::Absent;
    Listing listing;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kRegistryListener, &listing);
    wl_callback* synced = wl_display_sync(display.get());
    wl_callback_add_listener(synced, &kSyncListener, &listing);
    const bool answered = dispatchUntilDone(display.get(), listing, std::chrono::steady_clock::now() + kProbeTimeout);
    wl_callback_destroy(synced);
    wl_registry_destroy(registry);
    if (!answered) return Compositor::Silent;
    if (!listing.seat) return Compositor::Seatless;
    watch.probed = std::move(display);
    // The compositor's own frame, or libdecor's.
    watch.framed = listing.decorations || libdecorPlugin();
    return Compositor::Usable;
}

// A compositor manages every window; fullscreen is SDL's to ask for.
const WindowSystem kWaylandSystem = {
    SDL_SYSWM_WAYLAND,
    "wayland",
    wayland::framesWindows,
    wayland::watchWindow,
    [] { return false; },
    wayland::windowClosing,
    wayland::checkConnection,
    [](SDL_Window* /*window*/) { return true; },
    [](SDL_Window* /*window*/) { return false; },
    [](SDL_Window* /*window*/) { return false; },
    [](SDL_Window* /*window*/, bool /*full*/) {},
    [](SDL_Window* /*window*/) { return -1; },
    [] {},
    wayland::watchDisplay,
    [](SDL_Window* /*window*/) { return 0UL; },
    [](SDL_Window* /*window*/) {},
};

}  // namespace korvel

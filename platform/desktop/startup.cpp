// The process set up for the window: descriptors 0-2 there from the start,
// memory that runs out reported in one line, and SDL's video started on the
// right driver within a deadline, with the libraries' complaints held back
// and turned into our own line.
#include "startup.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "display.h"
#include "screenshot.h"
#include "signals.h"
#include "wayland/compositor.h"

namespace korvel {
namespace {

// Memory the program's own code cannot get (a buffer of the window's):
// one line and status 1 rather than an abort. Nothing here may allocate.
// A picture's memory is only the picture's loss, which its writer reports.
[[noreturn]] void outOfMemory() {
    if (pictureMemory()) throw std::bad_alloc();
    static constexpr char kLine[] = "korvel: out of memory\n";
    restoreTerminal();
    (void)!write(lastWords(), kLine, sizeof kLine - 1);
    _exit(1);
}

// Descriptors 0, 1 and 2 closed at start are opened on /dev/null, so that
// no library's descriptor (the display connection's, say) can take one and
// receive what we write there. Output ones are opened for reading only:
// what is written there fails as on the closed descriptor (EBADF), and
// --help, say, reports it rather than losing it. From the program's
// preinit array, which runs before any library's initialiser. Each open
// takes the lowest free descriptor.
void openStandardDescriptors(int /*argc*/, char** /*argv*/, char** /*envp*/) {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (open("/dev/null", O_RDONLY) != fd) _exit(1);
    }
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinitDescriptors)(int, char**,
                                                                               char**) = openStandardDescriptors;

// From before main: the backend itself is allocated.
struct OutOfMemoryHandler {
    OutOfMemoryHandler() { std::set_new_handler(outOfMemory); }
} const outOfMemoryHandler;

}  // namespace

// One line on stderr for a window that cannot be had.
void reportNoWindow(const char* reason) { std::fprintf(stderr, "korvel: cannot open a window: %s\n", reason); }

namespace {

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The user chose SDL's drivers: when Wayland comes first, its compositor
// must have a seat, without which SDL 2.26 crashes. False, reported, if not.
bool waylandChosenUsable() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (!chosen || std::strncmp(chosen, "wayland", 7) != 0) return true;
    const Compositor compositor = probeCompositor();
    if (compositor == Compositor::Seatless) reportNoWindow("the Wayland compositor offers no seat (no keyboard)");
    return compositor != Compositor::Seatless;
}

// Which of SDL's video drivers to try, from the environment, unless the
// user chose: none at all when no display is named, where SDL would probe
// Wayland (whose library complains about XDG_RUNTIME_DIR) and then settle
// for a driver that shows nothing. False, reported, when there is none.
bool chooseVideoDrivers() {
    if (named("SDL_VIDEODRIVER")) return waylandChosenUsable();
    const bool x11 = named("DISPLAY");
    // A relative WAYLAND_DISPLAY names a socket in XDG_RUNTIME_DIR.
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    const bool wayland = socket && *socket && (socket[0] == '/' || named("XDG_RUNTIME_DIR"));
    if (!x11 && !wayland) {
        reportNoWindow(named("WAYLAND_DISPLAY") ? "no display (DISPLAY is unset, and XDG_RUNTIME_DIR too, which "
                                                  "WAYLAND_DISPLAY is relative to)"
                                                : "no display (DISPLAY and WAYLAND_DISPLAY are unset)");
        return false;
    }
    // Wayland where its compositor can take a window with a keyboard; X11
    // (XWayland, on a Wayland desktop) only where it cannot. Where no
    // compositor listens at all, SDL says so.
    const Compositor compositor = wayland ? probeCompositor() : Compositor::Absent;
    if (compositor == Compositor::Usable || (compositor == Compositor::Absent && !x11)) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "wayland,x11" : "wayland");
        return true;
    }
    if (!x11) {
        reportNoWindow(compositor == Compositor::Seatless
                           ? "the Wayland compositor offers no seat (no keyboard), and DISPLAY is unset"
                           : "the Wayland compositor does not answer, and DISPLAY is unset");
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return true;
}

// What the libraries print on stderr while it is held: Xlib's reason for a
// refused connection, for one, which is the cause to report in our line.
class HeldStderr {
public:
    HeldStderr() : file_(std::tmpfile()), saved_(file_ ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1) {
        std::fflush(stderr);
        if (saved_ < 0) return;
        setLastWords(saved_);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~HeldStderr() {
        release();
        if (file_) std::fclose(file_);
    }
    HeldStderr(const HeldStderr&) = delete;
    HeldStderr& operator=(const HeldStderr&) = delete;

    // Gives stderr back; the first line printed meanwhile, or "".
    std::string release() {
        std::string line;
        if (saved_ < 0) return line;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        setLastWords(STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF && (c != '\n' || line.empty()); c = std::fgetc(file_)) {
            if (c != '\n') line += static_cast<char>(c);
        }
        return line;
    }

private:
    std::FILE* file_;
    int saved_;
};

// The display SDL connects to, for the lines that name it.
const char* displayName() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (named(variable)) return std::getenv(variable);
    }
    return "";
}

// A display that takes the connection and never answers would hold the
// start for good. Once this has passed without an answer, one line and
// status 1; a signal ends the wait sooner, as it does anywhere.
constexpr auto kAnswerWait = std::chrono::seconds{5};

// Watches the connection's start from a thread of its own, for as long as
// it lives. Short of memory for a thread, the start goes unwatched.
class AnswerDeadline {
public:
    AnswerDeadline() {
        try {
            watcher_ = std::thread([this] { watch(); });
        } catch (const std::system_error&) {}
    }
    ~AnswerDeadline() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            answered_ = true;
        }
        change_.notify_one();
        if (watcher_.joinable()) watcher_.join();
    }
    AnswerDeadline(const AnswerDeadline&) = delete;
    AnswerDeadline& operator=(const AnswerDeadline&) = delete;

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (change_.wait_for(lock, kAnswerWait, [this] { return answered_; })) return;
        restoreTerminal();
        dprintf(lastWords(), "korvel: cannot open a window on display %s: no answer within %lld s\n", displayName(),
                static_cast<long long>(kAnswerWait.count()));
        _exit(1);
    }

    std::mutex mutex_;
    std::condition_variable change_;
    bool answered_ = false;
    std::thread watcher_;
};

// Xlib does not check every allocation it makes while SDL's video starts
// (it writes through what malloc gave, null or not): short of memory, the
// start must fail here, with our line, rather than crash there. The start
// takes about 1.2 MiB; this much room is asked for and given back, once the
// deadline's thread has its stack.
constexpr std::size_t kVideoStartRoom = std::size_t{4} << 20;

bool roomToStartVideo() {
    void* room = mmap(nullptr, kVideoStartRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    munmap(room, kVideoStartRoom);
    return true;
}

}  // namespace

bool startVideo() {
    if (!chooseVideoDrivers()) return false;
    // Our own signal handlers, not SDL's; no compositor bypass, so the
    // desktop stays as it is; the window framebuffer in shared memory when
    // there is no GPU.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "KORVEL");
    // The desktop's screensaver as it would be without us, but while a run
    // turns (runTurns); the inhibitor, a D-Bus one among them, names us.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, "KORVEL: a spiral turning");
    // SDL 2.26 takes the X11 window class from here.
    setenv("SDL_VIDEO_X11_WMCLASS", "korvel", 1);
    // And the Wayland app_id, which shells match to the desktop entry.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "korvel", 1);
    watchDisplayErrors();
    // Video alone: joystick and sensor subsystems would make SDL poll.
    // Only our own lines reach the terminal.
    bool started = false;
    std::string printed;
    {
        const AnswerDeadline deadline;
        HeldStderr held;
        if (!roomToStartVideo()) outOfMemory();
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        printed = held.release();
    }
    if (started) {
        watchDisplay();
        return true;
    }
    const std::string reason = printed.empty() ? SDL_GetError() : printed;
    if (named("SDL_VIDEODRIVER") || named("WAYLAND_DISPLAY")) {
        reportNoWindow(reason.c_str());
    } else {
        std::fprintf(stderr, "korvel: cannot open a window on display %s: %s\n", displayName(), reason.c_str());
    }
    return false;
}

}  // namespace korvel

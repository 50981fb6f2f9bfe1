// The window backend: the screen in an SDL2 window, the keyboard from its
// events, the 60 Hz refresh from our own clock; the terminal when there is
// no display.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "backend.h"
#include "display.h"
#include "keymap.h"
#include "refreshclock.h"
#include "runcycle.h"
#include "screenshot.h"
#include "sdl_window.h"
#include "sdlkeys.h"
#include "sharedsettings.h"
#include "signals.h"

namespace korvel {
namespace {

// Another client destroyed the window: a close, but SDL's teardown would
// wait on the window for good; the display frees what was ours.
[[noreturn]] void endWithoutWindow() {
    std::fflush(nullptr);
    _exit(0);
}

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
// receive what we write there. From the program's preinit array, which
// runs before any library's initialiser. Each open takes the lowest free
// descriptor.
void openStandardDescriptors(int /*argc*/, char** /*argv*/, char** /*envp*/) {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) _exit(1);
    }
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinitDescriptors)(int, char**,
                                                                               char**) = openStandardDescriptors;

// From before main: the backend itself is allocated.
struct OutOfMemoryHandler {
    OutOfMemoryHandler() { std::set_new_handler(outOfMemory); }
} const outOfMemoryHandler;

// One line on stderr for a window that cannot be had.
void reportNoWindow(const char* reason) { std::fprintf(stderr, "korvel: cannot open a window: %s\n", reason); }

Nanos now() { return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch()); }

// steady_clock is CLOCK_MONOTONIC, so its readings serve as absolute
// deadlines here; a signal ends the sleep early.
void sleepUntil(Nanos deadline) {
    using std::chrono::seconds;
    const timespec until{static_cast<std::time_t>(deadline / seconds{1}),
                         static_cast<long>((deadline % seconds{1}).count())};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        if (stopSignal()) return;
    }
}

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

// Starts SDL's video subsystem as the window wants it; false, reported,
// when it cannot start.
bool startVideo() {
    if (!chooseVideoDrivers()) return false;
    // Our own signal handlers, not SDL's; no compositor bypass, so the
    // desktop stays as it is; the window framebuffer in shared memory when
    // there is no GPU.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "KORVEL");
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
        watchEvents();
        watchCompositor();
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

// Holds SDL up for as long as a window is.
class VideoSubsystem {
public:
    VideoSubsystem() = default;
    ~VideoSubsystem() {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
};

// Events the program has no use for, kept out of the queue.
constexpr Uint32 kIgnoredEvents[] = {
    SDL_KEYUP,      SDL_TEXTEDITING, SDL_MOUSEMOTION,  SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP,
    SDL_MOUSEWHEEL, SDL_FINGERDOWN,  SDL_FINGERUP,     SDL_FINGERMOTION,    SDL_DROPFILE,
    SDL_DROPTEXT,   SDL_DROPBEGIN,   SDL_DROPCOMPLETE, SDL_KEYMAPCHANGED,   SDL_CLIPBOARDUPDATE,
};

// Below this much time left, a wait in SDL's event wait sleeps to its
// deadline on the clock instead.
constexpr Nanos kPreciseTail = std::chrono::milliseconds{2};
// Longest sleep between looks at the stop flag: a signal that lands just
// before a wait begins, or during SDL's event wait, does not end it.
constexpr Nanos kStopCheck = std::chrono::milliseconds{250};

class WindowBackend final : public Backend {
public:
    WindowBackend() { installSignalHandlers(); }
    ~WindowBackend() override { close(); }

    bool open(Screen& screen, KeyQueue& keys) override {
        close();
        if (!startVideo()) return false;
        video_.emplace();
        window_ = Window::open();
        if (!window_) {
            reportNoWindow(SDL_GetError());
            video_.reset();
            return false;
        }
        // Wake-ups on the refresh, not up to the default 50 us after it.
        prctl(PR_SET_TIMERSLACK, 1000UL);
        for (Uint32 type : kIgnoredEvents) SDL_EventState(type, SDL_IGNORE);
        SDL_StartTextInput();
        screen_ = &screen;
        keys_ = &keys;
        translator_.reset();
        closeRequested_ = false;
        // The cleared screen at once. This also sets up the framebuffer, so
        // the program's first refresh wait does not pay for that. It is no
        // frame of the schedule, which starts now: the first picture the
        // program waits at is shown at once, in the refresh the window was
        // mapped in; drawing checks for the next one.
        window_->present(screen);
        shownPixels_ = screen.pixelVersion();
        schedule_ = RefreshSchedule{now()};
        nextPresent_ = schedule_.refreshStart(0);
        nextScanOut_ = schedule_.refreshStart(1);
        return true;
    }

    void close() override {
        // A picture taken just before the end is still written.
        screenshots_.finish();
        if (!video_) return;
        windowClosing();
        SDL_StopTextInput();
        window_.reset();
        video_.reset();
        screen_ = nullptr;
        keys_ = nullptr;
    }

    void waitRefresh() override {
        // The refresh is fixed on entry: drawing and presenting eat into
        // the wait, not into the rate.
        const Nanos target = schedule_.nextAfter(now());
        if (!window_) return sleepInTextMode(target);
        waitUntil(target, [] { return false; });
    }

    void sleepFor(unsigned milliseconds) override {
        const Nanos deadline = now() + std::chrono::milliseconds{milliseconds};
        if (!window_) return sleepInTextMode(deadline);
        waitUntil(deadline, [] { return false; });
    }

    void waitForKey() override {
        waitUntil(Nanos::max(), [this] { return keys_->pending(); });
    }

    void drawing() override {
        if (window_ && now() >= nextScanOut_) scanOut();
    }

    std::uint64_t shownPixels() const override { return shownPixels_; }

    void holdPicture() override {
        if (screen_->pixelVersion() != shownPixels_) {
            waitUntil(nextPresent_, [] { return false; });
            if (endAsked()) return;
            present(now());
        }
        waitUntil(nextPresent_, [] { return false; });
    }

    void pollInput() override {
        if (stopAsked()) return;
        if (window_ && now() >= nextScanOut_) return scanOut();
        takeEvents();
        stopAsked();
    }

    int textGetch() override {
        std::fflush(stdout);
        if (stopAsked()) return '\r';
        RawTerminal terminal;
        for (;;) {
            unsigned char byte = 0;
            const ssize_t n = read(STDIN_FILENO, &byte, 1);
            // A terminal's Backspace sends DEL; the PC's gives 8.
            if (n == 1) return terminal.active() && byte == 0x7F ? 8 : byte;
            if (n < 0 && errno == EINTR && !stopAsked()) continue;
            return '\r';  // end of input, no input at all, or the end asked: that is the key
        }
    }

    bool textKbhit() override {
        std::fflush(stdout);
        if (stopAsked()) return false;
        RawTerminal terminal;  // so a key counts without waiting for a whole line
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // Readable, at its end, or not there at all: getch will not block.
        return poll(&input, 1, 0) > 0;
    }

    // A signal asked for the end: the shell sees that signal.
    [[noreturn]] void end() override {
        if (stopSignal()) endBySignal();
        std::exit(0);
    }

private:
    // Whether the end is asked (a close, or a signal): so the waits return.
    bool stopAsked() {
        checkConnection();
        if (windowGone()) endWithoutWindow();
        if (stopSignal() || closeRequested_) askEnd();
        return endAsked();
    }

    // A refresh came while the program was busy: the window shows the
    // screen as it is now, and what arrived meanwhile is taken in.
    void scanOut() {
        const Nanos t = now();
        nextScanOut_ = schedule_.nextAfter(t);
        if (stopAsked()) return;
        takeEvents();
        if (stopAsked()) return;
        if (window_->due(*screen_) && t >= nextPresent_) present(t);
    }

    void present(Nanos t) {
        window_->present(*screen_);
        shownPixels_ = screen_->pixelVersion();
        nextPresent_ = schedule_.nextAfter(t);
    }

    void sleepInTextMode(Nanos deadline) {
        sleepUntil(deadline);
        stopAsked();
    }

    // Takes in the events, presents when due (at most once per refresh) and
    // returns at the deadline or as soon as done() holds.
    template <class Done>
    void waitUntil(Nanos deadline, Done done) {
        for (;;) {
            if (stopAsked()) return;
            const Nanos t = now();
            // The deadline first: a present due at the same moment waits
            // for the next wait rather than make this one late. Drawing
            // that follows shows from the next refresh on.
            if (done() || t >= deadline) {
                nextScanOut_ = schedule_.nextAfter(t);
                return;
            }
            Nanos wake = std::min(deadline, t + kStopCheck);
            if (window_->due(*screen_)) {
                if (t >= nextPresent_) {
                    present(t);
                    continue;
                }
                wake = std::min(wake, nextPresent_);
            }
            waitForEvents(wake);
        }
    }

    // Sleeps until events arrive or `wake`, whichever comes first; takes in
    // what is already there without sleeping.
    void waitForEvents(Nanos wake) {
        if (takeEvents() > 0) return;
        if (const int fd = window_->connection(); fd >= 0) {
            // On the X connection itself: one look at the queue per wait,
            // and the wake-up lands on the deadline, not on a millisecond.
            // A signal ends the wait too.
            const Nanos left = std::max(Nanos{0}, wake - now());
            const timespec timeout{static_cast<std::time_t>(left / std::chrono::seconds{1}),
                                   static_cast<long>((left % std::chrono::seconds{1}).count())};
            pollfd connection{fd, POLLIN, 0};
            ppoll(&connection, 1, &timeout, nullptr);
            return;
        }
        // Elsewhere SDL's event wait, whose timeout counts whole
        // milliseconds: the last stretch is slept on the clock.
        const Nanos left = wake - now();
        if (left >= kPreciseTail + std::chrono::milliseconds{1}) {
            const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(left - kPreciseTail);
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, static_cast<int>(timeout.count()))) {
                handle(event);
                takeEvents();
            }
        } else {
            sleepUntil(wake);
        }
    }

    // Handles what has arrived; gives how many events that was.
    int takeEvents() {
        SDL_PumpEvents();
        SDL_Event event;
        int count = 0;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            handle(event);
            ++count;
        }
        // A key press and its text arrive together.
        translator_.endOfEvents(*keys_);
        return count;
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT:
            closeRequested_ = true;
            break;
        case SDL_WINDOWEVENT:
            handleWindowEvent(event.window.event);
            break;
        case SDL_KEYDOWN:
            if (isFullscreenToggle(keyPress(event.key.keysym))) {
                if (!event.key.repeat) window_->toggleFullscreen();
            } else if (isScreenshotKey(keyPress(event.key.keysym))) {
                // Shift+F12 in a run: its whole cycle; at the menu, as F12.
                const bool animation = (event.key.keysym.mod & KMOD_SHIFT) && showsRun(screen_->palette());
                if (!event.key.repeat) screenshots_.take(*screen_, sharedSettings(), animation);
            } else {
                translator_.keyDown(keyPress(event.key.keysym), *keys_);
            }
            break;
        case SDL_TEXTINPUT:
            translator_.text(event.text.text, *keys_);
            break;
        case SDL_RENDER_TARGETS_RESET:
            window_->damage();
            break;
        case SDL_RENDER_DEVICE_RESET:
            window_->deviceReset();
            break;
        default:
            break;
        }
    }

    void handleWindowEvent(Uint8 what) {
        switch (what) {
        case SDL_WINDOWEVENT_CLOSE:
            closeRequested_ = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            translator_.reset();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window_->resized();
            break;
        case SDL_WINDOWEVENT_MOVED:
            window_->moved();
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            window_->damage();
            break;
        default:
            break;
        }
    }

    std::optional<VideoSubsystem> video_;
    std::unique_ptr<Window> window_;
    Screen* screen_ = nullptr;
    KeyQueue* keys_ = nullptr;
    KeyTranslator translator_;
    Screenshots screenshots_;
    RefreshSchedule schedule_;
    Nanos nextPresent_ = Nanos::min();  // presents wait for the next refresh after the last one
    Nanos nextScanOut_ = Nanos::min();  // the refresh that busy drawing looks out for
    std::uint64_t shownPixels_ = 0;     // the screen's pixels as the window last showed them
    bool closeRequested_ = false;
};

}  // namespace

std::unique_ptr<Backend> makeBackend() { return std::make_unique<WindowBackend>(); }

}  // namespace korvel

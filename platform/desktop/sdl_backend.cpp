// The window backend: the screen in an SDL2 window, the keyboard from its
// events, the 60 Hz refresh from our own clock; the terminal when there is
// no display.
#include <SDL.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "backend.h"
#include "commandline.h"
#include "display.h"
#include "hack.h"
#include "keymap.h"
#include "refreshclock.h"
#include "runcycle.h"
#include "screenshot.h"
#include "sdl_window.h"
#include "sdlkeys.h"
#include "sharedsettings.h"
#include "signals.h"
#include "startup.h"

namespace korvel {
namespace {

// Another client destroyed the window: a close, but SDL's teardown would
// wait on the window for good; the display frees what was ours.
[[noreturn]] void endWithoutWindow() {
    std::fflush(nullptr);
    _exit(0);
}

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
        // A picture taken just before the end is still written; at a
        // signal's end within a bound, or said not to be.
        if (stopSignal()) {
            screenshots_.finish(kPicturesAtTheEnd);
        } else {
            screenshots_.finish();
        }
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

    void waitShowable() override {
        waitUntil(nextPresent_, [] { return false; });
    }
    void showNow() override { present(now()); }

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

    void runTurns(bool turning) override {
        if (window_) window_->holdScreensaver(turning);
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
        if (windowGone()) {
            screenshots_.finish(kPicturesAtTheEnd);
            endWithoutWindow();
        }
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

std::unique_ptr<Backend> makeBackend() {
    if (windowOptions().into != WindowOptions::Into::OwnWindow) return makeHackBackend();
    return std::make_unique<WindowBackend>();
}

}  // namespace korvel

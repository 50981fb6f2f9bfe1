// The screensaver's hack on X11: the window it is given, followed in size
// and redrawn when exposed, the run paced by our own 60 Hz clock.
#include "hack.h"

#include <poll.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "commandline.h"
#include "display.h"
#include "refreshclock.h"
#include "signals.h"
#include "xpicture.h"

namespace korvel {
namespace {

// What another client may select as well: never ButtonPress, which only one
// client may hold, nor keys or the pointer, which are the daemon's.
constexpr long kEvents = StructureNotifyMask | ExposureMask;

// Longest sleep between looks at the stop flag: a signal that lands just
// before a wait begins does not end it.
constexpr Nanos kStopCheck = std::chrono::milliseconds{250};

// Statuses: a window that cannot be had is the command line's fault; a
// display that cannot be had or is lost, a start-up failure.
constexpr int kBadWindowStatus = 2;
constexpr int kFailureStatus = 1;

[[noreturn]] void endWith(int status, const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "korvel: %s\n", line.c_str());
    std::exit(status);
}

Nanos now() { return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch()); }

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

std::string hex(unsigned long id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// The window asked for, before any display is opened: its id and how to
// name it in a line; 0 for the root window.
struct Asked {
    unsigned long id = 0;
    std::string name;
};

Asked askedWindow() {
    const WindowOptions& options = windowOptions();
    if (options.into == WindowOptions::Into::GivenWindow) return {options.windowId, "window " + hex(options.windowId)};
    const char* given = std::getenv("XSCREENSAVER_WINDOW");
    if (!given || !*given) return {0, "the root window"};
    unsigned long id = 0;
    if (!parseWindowId(given, id)) {
        endWith(kBadWindowStatus, std::string("XSCREENSAVER_WINDOW '") + given +
                                      "' is not an X window id (0x and hexadecimal digits, or decimal)");
    }
    return {id, "window " + hex(id) + " (XSCREENSAVER_WINDOW)"};
}

class HackBackend final : public Backend {
public:
    HackBackend() { installSignalHandlers(); }
    ~HackBackend() override { close(); }

    bool open(Screen& screen, KeyQueue& keys) override {
        close();
        const Asked asked = askedWindow();
        if (!named("DISPLAY")) {
            endWith(kFailureStatus, named("WAYLAND_DISPLAY")
                                        ? "a screensaver draws on X11 only, and this is a Wayland session "
                                          "(WAYLAND_DISPLAY without DISPLAY)"
                                        : "cannot open the display: DISPLAY is unset");
        }
        watchDisplayErrors();
        display_ = XOpenDisplay(nullptr);
        if (!display_) endWith(kFailureStatus, std::string("cannot open display ") + std::getenv("DISPLAY"));
        window_ = asked.id ? asked.id : DefaultRootWindow(display_);
        XWindowAttributes attributes{};
        if (!givenWindowAttributes(display_, window_, attributes)) {
            endWith(kBadWindowStatus, asked.name + " is not a window on display " + std::getenv("DISPLAY"));
        }
        watchGivenWindow(window_);
        XSelectInput(display_, window_, kEvents);
        picture_ = XPicture::of(display_, window_, attributes.visual);
        if (!picture_) {
            endWith(kFailureStatus, asked.name + " has a visual of colour maps, which the picture cannot be drawn in");
        }
        width_ = attributes.width;
        height_ = attributes.height;
        // Wake-ups on the refresh, not up to the default 50 us after it.
        prctl(PR_SET_TIMERSLACK, 1000UL);
        screen_ = &screen;
        keys_ = &keys;
        damaged_ = true;
        present(now());
        schedule_ = RefreshSchedule{now()};
        nextPresent_ = schedule_.refreshStart(1);
        nextScanOut_ = schedule_.refreshStart(1);
        return true;
    }

    void close() override {
        if (!display_) return;
        picture_.reset();
        // What we selected on a window that is not ours goes with the
        // connection.
        XCloseDisplay(display_);
        display_ = nullptr;
        screen_ = nullptr;
        keys_ = nullptr;
    }

    // The refresh is fixed on entry: a stop (SIGSTOP) longer than a refresh
    // falls back into step, one palette step for the next refresh and no
    // burst of those it missed.
    void waitRefresh() override {
        waitUntil(schedule_.nextAfter(now()), [] { return false; });
    }

    void sleepFor(unsigned milliseconds) override {
        waitUntil(now() + std::chrono::milliseconds{milliseconds}, [] { return false; });
    }

    // No key ever comes: the daemon owns the keyboard and ends the hack.
    void waitForKey() override {
        waitUntil(Nanos::max(), [this] { return keys_->pending(); });
    }

    void drawing() override {
        if (now() >= nextScanOut_) scanOut();
    }

    void pollInput() override {
        if (stopAsked()) return;
        if (now() >= nextScanOut_) return scanOut();
        takeEvents();
    }

    std::uint64_t shownPixels() const override { return shownPixels_; }

    void waitShowable() override {
        waitUntil(nextPresent_, [] { return false; });
    }
    void showNow() override { present(now()); }

    // Text mode is never reached: a window that cannot be had ends the start.
    int textGetch() override { return '\r'; }
    bool textKbhit() override { return false; }

    // Only a signal asks for the end: the daemon sees that signal.
    [[noreturn]] void end() override {
        if (stopSignal()) endBySignal();
        std::exit(0);
    }

private:
    // Whether a signal asked for the end, so that the waits return.
    bool stopAsked() {
        if (givenWindowGone()) endWith(kFailureStatus, "the window drawn in was destroyed");
        if (stopSignal()) askEnd();
        return endAsked();
    }

    bool due() const {
        return damaged_ || screen_->pixelVersion() != shownPixels_ || screen_->paletteVersion() != shownPalette_;
    }

    void present(Nanos t) {
        if (!picture_->show(*screen_, width_, height_, 0, damaged_)) {
            endWith(kFailureStatus, "cannot get the memory for the window's picture");
        }
        damaged_ = false;
        shownPixels_ = screen_->pixelVersion();
        shownPalette_ = screen_->paletteVersion();
        nextPresent_ = schedule_.nextAfter(t);
    }

    // A refresh came while the program was busy drawing.
    void scanOut() {
        const Nanos t = now();
        nextScanOut_ = schedule_.nextAfter(t);
        if (stopAsked()) return;
        takeEvents();
        if (due() && t >= nextPresent_) present(t);
    }

    template <class Done>
    void waitUntil(Nanos deadline, Done done) {
        for (;;) {
            if (stopAsked()) return;
            takeEvents();
            const Nanos t = now();
            if (done() || t >= deadline) {
                nextScanOut_ = schedule_.nextAfter(t);
                return;
            }
            Nanos wake = std::min(deadline, t + kStopCheck);
            if (due()) {
                if (t >= nextPresent_) {
                    present(t);
                    continue;
                }
                wake = std::min(wake, nextPresent_);
            }
            sleepOnConnection(wake - t);
        }
    }

    // Until the display says something, `left` has passed, or a signal.
    void sleepOnConnection(Nanos left) {
        const timespec timeout{static_cast<std::time_t>(left / std::chrono::seconds{1}),
                               static_cast<long>((left % std::chrono::seconds{1}).count())};
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        ppoll(&connection, 1, &timeout, nullptr);
    }

    void takeEvents() {
        // A lost connection ends the process here, through Xlib's I/O
        // error handler.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
    }

    void handle(const XEvent& event) {
        switch (event.type) {
        case ConfigureNotify:
            if (event.xconfigure.window != window_) break;
            if (event.xconfigure.width != width_ || event.xconfigure.height != height_) damaged_ = true;
            width_ = event.xconfigure.width;
            height_ = event.xconfigure.height;
            break;
        case Expose:
            if (event.xexpose.window == window_) damaged_ = true;
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) endWith(kFailureStatus, "the window drawn in was destroyed");
            break;
        default:
            break;
        }
    }

    Display* display_ = nullptr;
    ::Window window_ = 0;
    std::unique_ptr<XPicture> picture_;
    int width_ = 0, height_ = 0;
    Screen* screen_ = nullptr;
    KeyQueue* keys_ = nullptr;
    RefreshSchedule schedule_;
    Nanos nextPresent_ = Nanos::min();
    Nanos nextScanOut_ = Nanos::min();
    bool damaged_ = true;
    std::uint64_t shownPixels_ = 0;
    std::uint64_t shownPalette_ = 0;
};

}  // namespace

std::unique_ptr<Backend> makeHackBackend() { return std::make_unique<HackBackend>(); }

}  // namespace korvel

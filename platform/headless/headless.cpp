#include "headless.h"

#include <cstdio>
#include <cstdlib>

#include "backend.h"
#include "graphics.h"
#include "screenstate.h"

namespace korvel {
namespace {

class HeadlessBackend final : public Backend {
public:
    bool open(Screen& screen, KeyQueue& /*keys*/) override {
        if (displayMissing) return false;
        // The cleared screen is shown at once, as the window shows it, and
        // the first picture waited at in the refresh that starts then.
        screen_ = &screen;
        schedule = RefreshSchedule{clock};
        nextRefresh = 0;
        busyFrom = schedule.refreshStart(1);
        shownPixels_ = screen.pixelVersion();
        shownPalette = screen.paletteVersion();
        return true;
    }
    void close() override { screen_ = nullptr; }

    void drawing() override {
        if (drawingCost > Nanos{0}) advanceTo(clock + drawingCost);
        if (clock >= busyFrom) scanOutIfDue();
    }
    std::uint64_t shownPixels() const override { return shownPixels_; }
    // Up until the refresh after the last frame has begun, as the window
    // waits for it; drawing after it shows from the following refresh on.
    void waitShowable() override {
        if (clock < schedule.refreshStart(nextRefresh)) advanceTo(schedule.refreshStart(nextRefresh));
        busyFrom = schedule.nextAfter(clock);
    }
    void showNow() override { scanOutIfDue(); }
    void waitRefresh() override {
        ++refreshWaits;
        passTime(schedule.nextAfter(clock));
    }
    void sleepFor(unsigned milliseconds) override { passTime(clock + std::chrono::milliseconds{milliseconds}); }
    void waitForKey() override {
        // The window shows what the program waits at before a key can come;
        // the time that takes is no tick: the idle hook is where keys come.
        if (unshown()) {
            if (clock < schedule.refreshStart(nextRefresh)) clock = schedule.refreshStart(nextRefresh);
            scanOutIfDue();
            if (endAsked()) return;
        }
        if (idle) idle();
        busyFrom = schedule.nextAfter(clock);
        if (!activeKeys().pending()) {
            std::fputs("headless: getch with no key queued\n", stderr);
            std::abort();
        }
    }
    void pollInput() override { drawing(); }
    void runTurns(bool on) override { turning = on; }

    // Text mode reads the same queue; an empty one is the end of input.
    int textGetch() override { return activeKeys().pending() ? activeKeys().get() : '\r'; }
    bool textKbhit() override { return activeKeys().pending(); }

    void advanceTo(Nanos t) {
        clock = t;
        if (tick) tick(clock);
    }

    // Time passing in a wait, which shows what was drawn at the first
    // refresh it may and returns at the deadline without showing more: what
    // the program does next goes into the picture of that refresh.
    void passTime(Nanos deadline) {
        scanOutIfDue();
        if (endAsked()) return;
        if (screen_ && unshown() && schedule.refreshStart(nextRefresh) < deadline) {
            clock = schedule.refreshStart(nextRefresh);
            scanOutIfDue();
            if (endAsked()) return;
        }
        advanceTo(deadline);
        busyFrom = schedule.nextAfter(clock);
        lookForClose();
    }

    bool unshown() const {
        return screen_->pixelVersion() != shownPixels_ || screen_->paletteVersion() != shownPalette;
    }

    // The first look at the clock after a refresh starts shows the screen,
    // when it changed since it was last shown: one frame per refresh at most.
    void scanOutIfDue() {
        if (lookForClose() || !screen_ || clock < schedule.refreshStart(nextRefresh) || !unshown()) return;
        const headless::Frame frame{schedule.latestAt(clock), screen_->pixelVersion(), screen_->paletteVersion()};
        frames.push_back(frame);
        shownPixels_ = frame.pixelVersion;
        shownPalette = frame.paletteVersion;
        nextRefresh = frame.refresh + 1;
        if (scanOut) scanOut(frame, *screen_);
        lookForClose();
    }

    // A look at the display: a close the user asked for since is seen.
    bool lookForClose() {
        if (closeRequested) askEnd();
        return endAsked();
    }

    void forgetClose() {
        closeRequested = false;
        forgetEnd();
    }

    bool displayMissing = false;
    bool closeRequested = false;
    bool turning = false;
    Screen* screen_ = nullptr;
    Nanos clock{0};
    Nanos drawingCost{0};
    // A wait returns at its deadline without showing what comes next;
    // drawing after it shows from the following refresh on, as the window.
    Nanos busyFrom{0};
    RefreshSchedule schedule{};
    std::int64_t nextRefresh = 1;
    std::uint64_t shownPixels_ = 0;
    std::uint64_t shownPalette = 0;
    std::int64_t refreshWaits = 0;
    std::vector<headless::Frame> frames;
    std::function<void(Nanos)> tick;
    std::function<void()> idle;
    std::function<void(const headless::Frame&, const Screen&)> scanOut;
};

HeadlessBackend& backend() { return static_cast<HeadlessBackend&>(activeBackend()); }

}  // namespace

std::unique_ptr<Backend> makeBackend() { return std::make_unique<HeadlessBackend>(); }

namespace headless {

void reset() {
    closegraph();
    HeadlessBackend& b = backend();
    b.displayMissing = false;
    b.forgetClose();
    b.turning = false;
    b.clock = Nanos{0};
    b.drawingCost = Nanos{0};
    b.busyFrom = Nanos{0};
    b.schedule = RefreshSchedule{};
    b.refreshWaits = 0;
    b.frames.clear();
    b.tick = nullptr;
    b.idle = nullptr;
    b.scanOut = nullptr;
    activeKeys().clear();
    activeScreen().reset();
}

int openGraphics() {
    reset();
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    return graphresult();
}

void setDisplayMissing(bool missing) { backend().displayMissing = missing; }

// A keyboard gives neither a character 0 nor a scan code 0, and nothing
// above 255: refuse them rather than queue what getch could not give back.
bool typeKey(int code) {
    return code > 0 && code < 256 && activeKeys().push(character(static_cast<std::uint8_t>(code)));
}
bool typeExtended(int scan) {
    return scan > 0 && scan < 256 && activeKeys().push(extended(static_cast<std::uint8_t>(scan)));
}
void typeText(const char* text) {
    for (const char* p = text; *p; ++p) typeKey(static_cast<unsigned char>(*p));
}

Nanos now() { return backend().clock; }
std::int64_t refreshWaits() { return backend().refreshWaits; }
void onTick(std::function<void(Nanos)> hook) { backend().tick = std::move(hook); }
void onIdle(std::function<void()> hook) { backend().idle = std::move(hook); }
Screen& screen() { return activeScreen(); }
const std::vector<Frame>& frames() { return backend().frames; }
void onScanOut(std::function<void(const Frame&, const Screen&)> hook) { backend().scanOut = std::move(hook); }
void setDrawingCost(Nanos perCheck) { backend().drawingCost = perCheck; }
void closeWindow() { backend().closeRequested = true; }
bool turning() { return backend().turning; }

}  // namespace headless
}  // namespace korvel

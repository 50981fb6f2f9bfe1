// The web backend: the screen on the page's canvas, the keyboard from the
// page's key events, the 60 Hz refresh from our own clock. Every wait
// suspends the program and hands the page back to the browser until its
// deadline or, when waiting for a key, until one arrives; the page itself
// (index.html beside it) draws, fits the canvas and queues the keys.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "backend.h"
#include "keymap.h"
#include "refreshclock.h"
#include "sharedsettings.h"
#include "webkeys.h"

// The page's side, in library.js beside it.
extern "C" {
double korvel_now();  // the page's monotonic clock, in milliseconds
// Suspends until the deadline on that clock, or until a key is queued when
// wake_on_key is set.
void korvel_sleep_until(double deadline, int wake_on_key);
// Suspends until the page lets a run start turning (its photosensitivity
// notice may stand before it).
void korvel_before_turning();
// The oldest queued key press: its KeyboardEvent.code and .key as UTF-8,
// and the modifiers held (WebModifier bits). -1 when none is queued; an empty
// code marks the page losing the focus.
int korvel_next_key(char* code, int code_size, char* key, int key_size);
// The screen's indices (read only when pixels_changed) and its palette as
// 0xRRGGBB values.
void korvel_present(const std::uint8_t* pixels, int pixels_changed, const std::uint32_t* palette);
// The settings text for the address and the pictures, with the run's pace.
void korvel_share(const char* text, int steps, int sweeps);
// A line for the page to show: the address's settings could not be read.
void korvel_notice(const char* line);
}

namespace korvel {
namespace {

Nanos now() { return std::chrono::duration_cast<Nanos>(std::chrono::duration<double, std::milli>{korvel_now()}); }

double milliseconds(Nanos t) { return std::chrono::duration<double, std::milli>{t}.count(); }

class WebBackend final : public Backend {
public:
    bool open(Screen& screen, KeyQueue& keys) override {
        screen_ = &screen;
        keys_ = &keys;
        translator_.reset();
        shownPixels_ = ~std::uint64_t{0};
        shownPalette_ = ~std::uint64_t{0};
        present();
        schedule_ = RefreshSchedule{now()};
        nextPresent_ = schedule_.refreshStart(1);
        nextScanOut_ = nextPresent_;
        turningPixels_ = kNoPixels;
        return true;
    }

    void close() override {
        screen_ = nullptr;
        keys_ = nullptr;
    }

    void waitRefresh() override {
        // Only a run waits for refreshes, and a turning run never draws: a
        // wait with pixels not seen at the last one is where a run starts
        // turning (also one that a key at the end of the last run started
        // with no wait at the menu), with the drawing on the screen.
        if (screen_->pixelVersion() != turningPixels_) {
            turningPixels_ = screen_->pixelVersion();
            if (changed()) present();
            korvel_before_turning();
            takeKeys();
        }
        // Fixed on entry: drawing and presenting eat into the wait, not the rate.
        waitUntil(schedule_.nextAfter(now()), false);
    }

    void sleepFor(unsigned ms) override { waitUntil(now() + std::chrono::milliseconds{ms}, false); }

    void waitForKey() override {
        turningPixels_ = kNoPixels;
        waitUntil(Nanos::max(), true);
    }

    void drawing() override {
        if (screen_ != nullptr && now() >= nextScanOut_) scanOut();
    }

    std::uint64_t shownPixels() const override { return shownPixels_; }

    void waitShowable() override { waitUntil(nextPresent_, false); }
    void showNow() override {
        present();
        nextPresent_ = schedule_.nextAfter(now());
    }

    void pollInput() override {
        if (screen_ != nullptr && now() >= nextScanOut_) return scanOut();
        takeKeys();
    }

    // The address's settings are the visitor's to fix: the page says what is
    // wrong, and the program starts as it would without them.
    void badSettings(const char* text, const char* why) override {
        korvel_notice(("The settings in the address (" + std::string(text) + ") cannot be used: " + why).c_str());
    }

    void settingsShared() override {
        const SharedSettings& s = sharedSettings();
        korvel_share(s.text.c_str(), s.steps, s.sweeps);
    }

    // A page has no terminal: text mode reads as an Enter at once.
    int textGetch() override { return '\r'; }
    bool textKbhit() override { return true; }

private:
    bool changed() const {
        return screen_ != nullptr &&
               (screen_->pixelVersion() != shownPixels_ || screen_->paletteVersion() != shownPalette_);
    }

    // A refresh came while the program was busy: the canvas gets the screen
    // as it is now, and the page runs for a moment to show it and take keys.
    void scanOut() {
        const Nanos t = now();
        nextScanOut_ = schedule_.nextAfter(t);
        if (changed() && t >= nextPresent_) showNow();
        korvel_sleep_until(0, 0);
        takeKeys();
    }

    void present() {
        const bool pixelsChanged = screen_->pixelVersion() != shownPixels_;
        shownPixels_ = screen_->pixelVersion();
        shownPalette_ = screen_->paletteVersion();
        palette_ = screen_->rgbPalette();
        korvel_present(screen_->pixels().data(), pixelsChanged ? 1 : 0, palette_.data());
    }

    // Shows what changed (at most once a refresh) and sleeps until the
    // deadline, or until a key waits when forKey is set.
    void waitUntil(Nanos deadline, bool forKey) {
        for (;;) {
            takeKeys();
            const Nanos t = now();
            // Drawing that follows shows from the next refresh on.
            if (t >= deadline || (forKey && keys_ != nullptr && keys_->pending())) {
                nextScanOut_ = schedule_.nextAfter(t);
                return;
            }
            Nanos wake = deadline;
            if (changed()) {
                if (t >= nextPresent_) {
                    showNow();
                    continue;
                }
                wake = std::min(wake, nextPresent_);
            }
            korvel_sleep_until(wake == Nanos::max() ? -1.0 : milliseconds(wake), forKey ? 1 : 0);
        }
    }

    void takeKeys() {
        if (keys_ == nullptr) return;
        std::array<char, 32> code{};
        std::array<char, 32> key{};
        int mods = 0;
        while ((mods = korvel_next_key(code.data(), code.size(), key.data(), key.size())) >= 0) {
            if (code[0] == '\0') {
                translator_.reset();
                continue;
            }
            translateWebKey({code.data(), key.data(), mods}, translator_, *keys_);
        }
    }

    Screen* screen_ = nullptr;
    KeyQueue* keys_ = nullptr;
    KeyTranslator translator_;
    RefreshSchedule schedule_;
    Nanos nextPresent_{0};
    Nanos nextScanOut_{0};  // drawing lets the page show the screen from then on
    static constexpr std::uint64_t kNoPixels = ~std::uint64_t{0};
    std::uint64_t turningPixels_ = kNoPixels;  // the pixels of the run turning now
    std::uint64_t shownPixels_ = 0;
    std::uint64_t shownPalette_ = 0;
    std::array<std::uint32_t, kPaletteSize> palette_{};
};

}  // namespace

std::unique_ptr<Backend> makeBackend() { return std::make_unique<WebBackend>(); }

}  // namespace korvel

// The web backend: the screen on the page's canvas, the keyboard from the
// page's key events, the 60 Hz refresh from our own clock. Every wait
// suspends the program and hands the page back to the browser until its
// deadline or, when waiting for a key, until one arrives; the page itself
// (platform/web/index.html) draws, fits the canvas and queues the keys.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "backend.h"
#include "keymap.h"
#include "refreshclock.h"

// The page's side, in platform/web/library.js.
extern "C" {
double korvel_now();  // the page's monotonic clock, in milliseconds
// Suspends until the deadline on that clock, or until a key is queued when
// wake_on_key is set.
void korvel_sleep_until(double deadline, int wake_on_key);
// The oldest queued key press: its KeyboardEvent.code and .key as UTF-8,
// and the modifiers held (kShift...). -1 when none is queued; an empty
// code marks the page losing the focus.
int korvel_next_key(char* code, int code_size, char* key, int key_size);
// The screen's indices (read only when pixels_changed) and its palette as
// 0xRRGGBB values.
void korvel_present(const std::uint8_t* pixels, int pixels_changed, const std::uint32_t* palette);
}

namespace korvel {
namespace {

// Modifier bits as the page reports them, and SDL's for each.
constexpr std::array<std::pair<int, Uint16>, 6> kModifiers{{
    {1, KMOD_LSHIFT},
    {2, KMOD_LCTRL},
    {4, KMOD_LALT},
    {8, KMOD_RALT},   // Alt held with the right Alt key down
    {16, KMOD_MODE},  // AltGraph
    {32, KMOD_NUM},
}};

Uint16 sdlModifiers(int bits) {
    Uint16 mod = 0;
    for (const auto& [bit, sdl] : kModifiers) {
        if ((bits & bit) != 0) mod = static_cast<Uint16>(mod | sdl);
    }
    return mod;
}

struct DomKey {
    const char* code;
    SDL_Scancode scancode;
};

// KeyboardEvent.code of the keys that are neither letters nor digits.
constexpr DomKey kDomKeys[] = {
    {"Enter", SDL_SCANCODE_RETURN},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
    {"Escape", SDL_SCANCODE_ESCAPE},
    {"Backspace", SDL_SCANCODE_BACKSPACE},
    {"Tab", SDL_SCANCODE_TAB},
    {"Space", SDL_SCANCODE_SPACE},
    {"Minus", SDL_SCANCODE_MINUS},
    {"Equal", SDL_SCANCODE_EQUALS},
    {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
    {"Backslash", SDL_SCANCODE_BACKSLASH},
    {"Semicolon", SDL_SCANCODE_SEMICOLON},
    {"Quote", SDL_SCANCODE_APOSTROPHE},
    {"Backquote", SDL_SCANCODE_GRAVE},
    {"Comma", SDL_SCANCODE_COMMA},
    {"Period", SDL_SCANCODE_PERIOD},
    {"Slash", SDL_SCANCODE_SLASH},
    {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
    {"F1", SDL_SCANCODE_F1},
    {"F2", SDL_SCANCODE_F2},
    {"F3", SDL_SCANCODE_F3},
    {"F4", SDL_SCANCODE_F4},
    {"F5", SDL_SCANCODE_F5},
    {"F6", SDL_SCANCODE_F6},
    {"F7", SDL_SCANCODE_F7},
    {"F8", SDL_SCANCODE_F8},
    {"F9", SDL_SCANCODE_F9},
    {"F10", SDL_SCANCODE_F10},
    {"F11", SDL_SCANCODE_F11},
    {"F12", SDL_SCANCODE_F12},
    {"Home", SDL_SCANCODE_HOME},
    {"End", SDL_SCANCODE_END},
    {"PageUp", SDL_SCANCODE_PAGEUP},
    {"PageDown", SDL_SCANCODE_PAGEDOWN},
    {"Insert", SDL_SCANCODE_INSERT},
    {"Delete", SDL_SCANCODE_DELETE},
    {"ArrowUp", SDL_SCANCODE_UP},
    {"ArrowDown", SDL_SCANCODE_DOWN},
    {"ArrowLeft", SDL_SCANCODE_LEFT},
    {"ArrowRight", SDL_SCANCODE_RIGHT},
    {"Numpad0", SDL_SCANCODE_KP_0},
    {"Numpad1", SDL_SCANCODE_KP_1},
    {"Numpad2", SDL_SCANCODE_KP_2},
    {"Numpad3", SDL_SCANCODE_KP_3},
    {"Numpad4", SDL_SCANCODE_KP_4},
    {"Numpad5", SDL_SCANCODE_KP_5},
    {"Numpad6", SDL_SCANCODE_KP_6},
    {"Numpad7", SDL_SCANCODE_KP_7},
    {"Numpad8", SDL_SCANCODE_KP_8},
    {"Numpad9", SDL_SCANCODE_KP_9},
    {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},
    {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS},
    {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    {"ShiftLeft", SDL_SCANCODE_LSHIFT},
    {"ShiftRight", SDL_SCANCODE_RSHIFT},
    {"ControlLeft", SDL_SCANCODE_LCTRL},
    {"ControlRight", SDL_SCANCODE_RCTRL},
    {"AltLeft", SDL_SCANCODE_LALT},
    {"AltRight", SDL_SCANCODE_RALT},
    {"MetaLeft", SDL_SCANCODE_LGUI},
    {"MetaRight", SDL_SCANCODE_RGUI},
    {"CapsLock", SDL_SCANCODE_CAPSLOCK},
    {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
    {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
};

// The key's position; a key not known here types whatever text it brings.
SDL_Scancode scancodeOf(const char* code) {
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == '\0') {
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (code[3] - 'A'));
    }
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == '\0') {
        // SDL numbers the digit row from 1, with 0 last.
        return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (code[5] - '0' + 9) % 10);
    }
    for (const DomKey& k : kDomKeys) {
        if (std::strcmp(code, k.code) == 0) return k.scancode;
    }
    return SDL_SCANCODE_UNKNOWN;
}

// KeyboardEvent.key names a key ("Enter", "F1") or is the one character it
// types; only the latter is text.
bool isOneCharacter(const char* key) {
    const auto lead = static_cast<unsigned char>(key[0]);
    if (lead == 0) return false;
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::strlen(key) == static_cast<std::size_t>(length);
}

// The layout's key code, as SDL gives it: the unshifted character for a
// letter or digit, otherwise the character typed.
SDL_Keycode keycodeOf(const char* key) {
    if (!isOneCharacter(key) || static_cast<unsigned char>(key[0]) >= 0x80) return SDLK_UNKNOWN;
    const char c = key[0];
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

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
        owed_ = false;
        return true;
    }

    void close() override {
        screen_ = nullptr;
        keys_ = nullptr;
    }

    void waitRefresh() override {
        // Fixed on entry: drawing and presenting eat into the wait, not the rate.
        waitUntil(schedule_.nextAfter(now()), false);
    }

    void sleepFor(unsigned ms) override { waitUntil(now() + std::chrono::milliseconds{ms}, false); }

    void waitForKey() override { waitUntil(Nanos::max(), true); }

    void drawing() override {
        if (screen_ != nullptr && now() >= nextScanOut_) scanOut();
    }

    void owePicture() override { owed_ = screen_ != nullptr && screen_->pixelVersion() != shownPixels_; }

    void clearing() override {
        if (!owed_) return;
        owed_ = false;
        if (screen_->pixelVersion() != shownPixels_) {
            waitUntil(nextPresent_, false);
            showNow();
        }
        // On the screen until the next refresh has begun.
        waitUntil(nextPresent_, false);
    }

    void pollInput() override {
        if (screen_ != nullptr && now() >= nextScanOut_) return scanOut();
        takeKeys();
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

    void showNow() {
        present();
        nextPresent_ = schedule_.nextAfter(now());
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
            translator_.keyDown({scancodeOf(code.data()), keycodeOf(key.data()), sdlModifiers(mods)}, *keys_);
            if (isOneCharacter(key.data())) translator_.text(key.data(), *keys_);
            translator_.endOfEvents(*keys_);
        }
    }

    Screen* screen_ = nullptr;
    KeyQueue* keys_ = nullptr;
    KeyTranslator translator_;
    RefreshSchedule schedule_;
    Nanos nextPresent_{0};
    Nanos nextScanOut_{0};  // drawing lets the page show the screen from then on
    bool owed_ = false;     // see owePicture
    std::uint64_t shownPixels_ = 0;
    std::uint64_t shownPalette_ = 0;
    std::array<std::uint32_t, kPaletteSize> palette_{};
};

}  // namespace

std::unique_ptr<Backend> makeBackend() { return std::make_unique<WebBackend>(); }

}  // namespace korvel

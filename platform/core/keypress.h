// A key press as the program can be given it, whatever the backend's own
// vocabulary: the key by its place on the keyboard, the character the
// layout puts on it, and the modifiers held. Each backend turns its own
// key events into these (desktop/sdlkeys.*, web/webkeys.*).
#ifndef KORVEL_PLATFORM_KEYPRESS_H
#define KORVEL_PLATFORM_KEYPRESS_H

#include <cstdint>

namespace korvel {

// The keys whose press means something of its own; every other key is
// Other, which types whatever text it brings and gives nothing with Ctrl
// or Alt.
enum class Key : std::uint8_t {
    Other,
    // clang-format off
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Return, KeypadEnter, Escape, Backspace, Tab, Space,
    Minus, Equals, LeftBracket, RightBracket, Backslash,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Home, End, PageUp, PageDown, Insert, Delete, Up, Down, Left, Right,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9, KeypadPeriod,
    LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt, LeftMeta, RightMeta, AltGr,
    CapsLock, NumLock, ScrollLock,
    // clang-format on
    Count
};

constexpr Key letterKey(int letter) { return static_cast<Key>(static_cast<int>(Key::A) + letter); }  // 0 is A
constexpr Key digitKey(int digit) { return static_cast<Key>(static_cast<int>(Key::Digit0) + digit); }

// The modifiers held, as bits.
enum KeyModifier : std::uint8_t {
    kShiftHeld = 1,     // either Shift
    kCtrlHeld = 2,      // either Ctrl
    kLeftAltHeld = 4,   // the left Alt
    kRightAltHeld = 8,  // the right Alt, which some layouts make AltGr
    kAltGrHeld = 16,    // AltGr, where the layout reports it as a key of its own
    kNumLockOn = 32,
};

// A held key repeats its press.
struct KeyPress {
    Key key;
    char32_t character;      // what the layout's key types unshifted, or 0 for none
    std::uint8_t modifiers;  // KeyModifier bits
};

}  // namespace korvel

#endif

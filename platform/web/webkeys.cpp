#include "webkeys.h"

#include <array>
#include <cstring>
#include <utility>

namespace korvel {
namespace {

// The page's modifier bits and the core's for each.
constexpr std::array<std::pair<int, std::uint8_t>, 6> kModifiers{{
    {kWebShift, kShiftHeld},
    {kWebCtrl, kCtrlHeld},
    {kWebAlt, kLeftAltHeld},
    {kWebRightAlt, kRightAltHeld},  // Alt held with the right Alt key down
    {kWebAltGraph, kAltGrHeld},
    {kWebNumLock, kNumLockOn},
}};

std::uint8_t heldModifiers(int bits) {
    std::uint8_t held = 0;
    for (const auto& [bit, core] : kModifiers) {
        if ((bits & bit) != 0) held = static_cast<std::uint8_t>(held | core);
    }
    return held;
}

struct DomKey {
    const char* code;
    Key key;
};

// KeyboardEvent.code of the keys that are neither letters nor digits, and
// of those only the ones whose press means something of its own.
constexpr DomKey kDomKeys[] = {
    {"Enter", Key::Return},
    {"NumpadEnter", Key::KeypadEnter},
    {"Escape", Key::Escape},
    {"Backspace", Key::Backspace},
    {"Tab", Key::Tab},
    {"Space", Key::Space},
    {"Minus", Key::Minus},
    {"Equal", Key::Equals},
    {"BracketLeft", Key::LeftBracket},
    {"BracketRight", Key::RightBracket},
    {"Backslash", Key::Backslash},
    {"F1", Key::F1},
    {"F2", Key::F2},
    {"F3", Key::F3},
    {"F4", Key::F4},
    {"F5", Key::F5},
    {"F6", Key::F6},
    {"F7", Key::F7},
    {"F8", Key::F8},
    {"F9", Key::F9},
    {"F10", Key::F10},
    {"F11", Key::F11},
    {"F12", Key::F12},
    {"Home", Key::Home},
    {"End", Key::End},
    {"PageUp", Key::PageUp},
    {"PageDown", Key::PageDown},
    {"Insert", Key::Insert},
    {"Delete", Key::Delete},
    {"ArrowUp", Key::Up},
    {"ArrowDown", Key::Down},
    {"ArrowLeft", Key::Left},
    {"ArrowRight", Key::Right},
    {"Numpad0", Key::Keypad0},
    {"Numpad1", Key::Keypad1},
    {"Numpad2", Key::Keypad2},
    {"Numpad3", Key::Keypad3},
    {"Numpad4", Key::Keypad4},
    {"Numpad5", Key::Keypad5},
    {"Numpad6", Key::Keypad6},
    {"Numpad7", Key::Keypad7},
    {"Numpad8", Key::Keypad8},
    {"Numpad9", Key::Keypad9},
    {"NumpadDecimal", Key::KeypadPeriod},
    {"ShiftLeft", Key::LeftShift},
    {"ShiftRight", Key::RightShift},
    {"ControlLeft", Key::LeftCtrl},
    {"ControlRight", Key::RightCtrl},
    {"AltLeft", Key::LeftAlt},
    {"AltRight", Key::RightAlt},
    {"MetaLeft", Key::LeftMeta},
    {"MetaRight", Key::RightMeta},
    {"CapsLock", Key::CapsLock},
    {"NumLock", Key::NumLock},
    {"ScrollLock", Key::ScrollLock},
};

// The key's position; a key not known here types whatever text it brings.
Key keyOf(const char* code) {
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == '\0') {
        return letterKey(code[3] - 'A');
    }
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == '\0') {
        return digitKey(code[5] - '0');
    }
    for (const DomKey& k : kDomKeys) {
        if (std::strcmp(code, k.code) == 0) return k.key;
    }
    return Key::Other;
}

// KeyboardEvent.key names a key ("Enter", "F1") or is the one character it
// types; only the latter is text.
bool isOneCharacter(const char* key) {
    const auto lead = static_cast<unsigned char>(key[0]);
    if (lead == 0) return false;
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::strlen(key) == static_cast<std::size_t>(length);
}

// The layout's character on the key: the unshifted one for a letter,
// otherwise the ASCII character typed; 0 for anything else.
char32_t characterOf(const char* key) {
    if (!isOneCharacter(key) || static_cast<unsigned char>(key[0]) >= 0x80) return 0;
    const char c = key[0];
    return static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

}  // namespace

void translateWebKey(const WebKey& press, KeyTranslator& translator, KeyQueue& keys) {
    translator.keyDown({keyOf(press.code), characterOf(press.key), heldModifiers(press.modifiers)}, keys);
    if (isOneCharacter(press.key)) translator.text(press.key, keys);
    translator.endOfEvents(keys);
}

}  // namespace korvel

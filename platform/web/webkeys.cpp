#include "webkeys.h"

#include <array>
#include <cstring>
#include <utility>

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

}  // namespace

void translateWebKey(const WebKey& press, KeyTranslator& translator, KeyQueue& keys) {
    translator.keyDown({scancodeOf(press.code), keycodeOf(press.key), sdlModifiers(press.modifiers)}, keys);
    if (isOneCharacter(press.key)) translator.text(press.key, keys);
    translator.endOfEvents(keys);
}

}  // namespace korvel

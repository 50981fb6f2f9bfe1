/*
 * Turns an SDL key event's keysym into the core's own key press: which key, the character of its
 * key code, and the modifiers held. The physical key is found by indexing a table with the
 * scancode; the compiler builds that table from the letters, the digit row and a list of the other
 * keys, so nothing has to be set up before the first lookup. The character and the modifiers come
 * from the keysym's other fields and don't depend on whether the table knows the key.
 */
#include "sdlkeys.h"

#include <array>
#include <cstddef>
#include <utility>

namespace korvel {
namespace {

// The keys by SDL's scancode, letters and digits apart.
constexpr std::pair<SDL_Scancode, Key> kKeys[] = {
    {SDL_SCANCODE_RETURN, Key::Return},
    {SDL_SCANCODE_KP_ENTER, Key::KeypadEnter},
    {SDL_SCANCODE_ESCAPE, Key::Escape},
    {SDL_SCANCODE_BACKSPACE, Key::Backspace},
    {SDL_SCANCODE_TAB, Key::Tab},
    {SDL_SCANCODE_SPACE, Key::Space},
    {SDL_SCANCODE_MINUS, Key::Minus},
    {SDL_SCANCODE_EQUALS, Key::Equals},
    {SDL_SCANCODE_LEFTBRACKET, Key::LeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, Key::RightBracket},
    {SDL_SCANCODE_BACKSLASH, Key::Backslash},
    {SDL_SCANCODE_F1, Key::F1},
    {SDL_SCANCODE_F2, Key::F2},
    {SDL_SCANCODE_F3, Key::F3},
    {SDL_SCANCODE_F4, Key::F4},
    {SDL_SCANCODE_F5, Key::F5},
    {SDL_SCANCODE_F6, Key::F6},
    {SDL_SCANCODE_F7, Key::F7},
    {SDL_SCANCODE_F8, Key::F8},
    {SDL_SCANCODE_F9, Key::F9},
    {SDL_SCANCODE_F10, Key::F10},
    {SDL_SCANCODE_F11, Key::F11},
    {SDL_SCANCODE_F12, Key::F12},
    {SDL_SCANCODE_HOME, Key::Home},
    {SDL_SCANCODE_END, Key::End},
    {SDL_SCANCODE_PAGEUP, Key::PageUp},
    {SDL_SCANCODE_PAGEDOWN, Key::PageDown},
    {SDL_SCANCODE_INSERT, Key::Insert},
    {SDL_SCANCODE_DELETE, Key::Delete},
    {SDL_SCANCODE_UP, Key::Up},
    {SDL_SCANCODE_DOWN, Key::Down},
    {SDL_SCANCODE_LEFT, Key::Left},
    {SDL_SCANCODE_RIGHT, Key::Right},
    {SDL_SCANCODE_KP_0, Key::Keypad0},
    {SDL_SCANCODE_KP_1, Key::Keypad1},
    {SDL_SCANCODE_KP_2, Key::Keypad2},
    {SDL_SCANCODE_KP_3, Key::Keypad3},
    {SDL_SCANCODE_KP_4, Key::Keypad4},
    {SDL_SCANCODE_KP_5, Key::Keypad5},
    {SDL_SCANCODE_KP_6, Key::Keypad6},
    {SDL_SCANCODE_KP_7, Key::Keypad7},
    {SDL_SCANCODE_KP_8, Key::Keypad8},
    {SDL_SCANCODE_KP_9, Key::Keypad9},
    {SDL_SCANCODE_KP_PERIOD, Key::KeypadPeriod},
    {SDL_SCANCODE_LSHIFT, Key::LeftShift},
    {SDL_SCANCODE_RSHIFT, Key::RightShift},
    {SDL_SCANCODE_LCTRL, Key::LeftCtrl},
    {SDL_SCANCODE_RCTRL, Key::RightCtrl},
    {SDL_SCANCODE_LALT, Key::LeftAlt},
    {SDL_SCANCODE_RALT, Key::RightAlt},
    {SDL_SCANCODE_LGUI, Key::LeftMeta},
    {SDL_SCANCODE_RGUI, Key::RightMeta},
    {SDL_SCANCODE_MODE, Key::AltGr},
    {SDL_SCANCODE_CAPSLOCK, Key::CapsLock},
    {SDL_SCANCODE_NUMLOCKCLEAR, Key::NumLock},
    {SDL_SCANCODE_SCROLLLOCK, Key::ScrollLock},
};

// Scancodes that none of the three steps fills keep Key's zero value. Because this runs at compile
// time, an index outside the array stops the build instead of writing past the end.
constexpr std::array<Key, SDL_NUM_SCANCODES> buildTable() {
    std::array<Key, SDL_NUM_SCANCODES> table{};
    // Relies on SDL numbering the letters A to Z without a gap, whatever the host's layout.
    for (int letter = 0; letter < 26; ++letter) table[SDL_SCANCODE_A + letter] = letterKey(letter);
    // SDL numbers the digit row from 1, with 0 last.
    for (int digit = 0; digit <= 9; ++digit) table[SDL_SCANCODE_1 + (digit + 9) % 10] = digitKey(digit);
    // Runs last, so an entry listed here would win over a letter or digit at the same scancode.
    for (const auto& [scancode, key] : kKeys) table[scancode] = key;
    return table;
}

constexpr std::array<Key, SDL_NUM_SCANCODES> kTable = buildTable();

// SDL's modifiers and the core's for each.
constexpr std::pair<Uint16, std::uint8_t> kModifiers[] = {
    {KMOD_SHIFT, kShiftHeld},   {KMOD_CTRL, kCtrlHeld},  {KMOD_LALT, kLeftAltHeld},
    {KMOD_RALT, kRightAltHeld}, {KMOD_MODE, kAltGrHeld}, {KMOD_NUM, kNumLockOn},
};

}  // namespace

// The character is the key code, which Shift leaves alone: Shift with A on a US layout gives 'a'
// with kShiftHeld, and F1 gives 0.
KeyPress keyPress(const SDL_Keysym& sym) {
    const auto i = static_cast<std::size_t>(sym.scancode);
    std::uint8_t held = 0;
    // KMOD_SHIFT and KMOD_CTRL cover both sides, so either Shift sets the one bit; the Alts are
    // kept apart.
    for (const auto& [sdl, core] : kModifiers) {
        if ((sym.mod & sdl) != 0) held = static_cast<std::uint8_t>(held | core);
    }
    // A key code with the scancode bit names a key that types nothing.
    const char32_t character = (sym.sym & SDLK_SCANCODE_MASK) != 0 ? 0 : static_cast<char32_t>(sym.sym);
    // The bound is checked before the table is read; a negative scancode became a huge index above
    // and so gives Key::Other too.
    return {i < kTable.size() ? kTable[i] : Key::Other, character, held};
}

}  // namespace korvel

#include "keymap.h"

#include <array>
#include <cstddef>

#include "cp437.h"

namespace korvel {
namespace {

// Where a key press's keystroke comes from.
enum class Source : std::uint8_t {
    Text,    // the text the key types; with Ctrl or Alt, the press
    Keypad,  // text with NumLock (Shift inverts it), else the press
    Press,   // the press alone
};

constexpr Keystroke kNothing{0, 0};
constexpr bool isNothing(Keystroke k) { return k.code == 0 && k.scan == 0; }
constexpr Keystroke ch(int code) { return character(static_cast<std::uint8_t>(code)); }
constexpr Keystroke ext(int scan) { return extended(static_cast<std::uint8_t>(scan)); }

// What a key gives on its own and with Shift, Ctrl or Alt; the BIOS gives
// Alt precedence over Ctrl, and Ctrl over Shift.
struct KeyRule {
    Source source = Source::Text;
    Keystroke plain = kNothing;
    Keystroke shift = kNothing;
    Keystroke ctrl = kNothing;
    Keystroke alt = kNothing;
};

struct ScancodeRule {
    SDL_Scancode scancode;
    KeyRule rule;
};

constexpr KeyRule same(Keystroke k, Keystroke ctrl, Keystroke alt = kNothing) {
    return {Source::Press, k, k, ctrl, alt};
}
constexpr KeyRule keypad(Keystroke k, Keystroke ctrl) { return {Source::Keypad, k, k, ctrl, kNothing}; }
constexpr KeyRule typed(Keystroke ctrl, Keystroke alt = kNothing) {
    return {Source::Text, kNothing, kNothing, ctrl, alt};
}

// The PC's scan code of each letter's key, A to Z, as Alt+letter reports it.
constexpr std::array<std::uint8_t, 26> kLetterScan{30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                   49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// Alt+1 ... Alt+9, Alt+0.
constexpr int kAltDigitScan = 120;

constexpr Keystroke ctrlLetter(int letter) { return ch(letter + 1); }
constexpr Keystroke altLetter(int letter) { return ext(kLetterScan[static_cast<std::size_t>(letter)]); }
// Digits are numbered from 1 as they sit on the keyboard, 0 last.
constexpr Keystroke altDigit(int digit) { return ext(kAltDigitScan + (digit + 9) % 10); }

// The keys that are not plain text keys without modifiers.
constexpr ScancodeRule kRules[] = {
    {SDL_SCANCODE_RETURN, same(ch(13), ch(10))},
    {SDL_SCANCODE_KP_ENTER, same(ch(13), ch(10))},
    {SDL_SCANCODE_ESCAPE, same(ch(27), ch(27))},
    {SDL_SCANCODE_BACKSPACE, same(ch(8), ch(127))},
    {SDL_SCANCODE_TAB, {Source::Press, ch(9), ext(15), kNothing, kNothing}},

    {SDL_SCANCODE_F1, {Source::Press, ext(59), ext(84), ext(94), ext(104)}},
    {SDL_SCANCODE_F2, {Source::Press, ext(60), ext(85), ext(95), ext(105)}},
    {SDL_SCANCODE_F3, {Source::Press, ext(61), ext(86), ext(96), ext(106)}},
    {SDL_SCANCODE_F4, {Source::Press, ext(62), ext(87), ext(97), ext(107)}},
    {SDL_SCANCODE_F5, {Source::Press, ext(63), ext(88), ext(98), ext(108)}},
    {SDL_SCANCODE_F6, {Source::Press, ext(64), ext(89), ext(99), ext(109)}},
    {SDL_SCANCODE_F7, {Source::Press, ext(65), ext(90), ext(100), ext(110)}},
    {SDL_SCANCODE_F8, {Source::Press, ext(66), ext(91), ext(101), ext(111)}},
    {SDL_SCANCODE_F9, {Source::Press, ext(67), ext(92), ext(102), ext(112)}},
    {SDL_SCANCODE_F10, {Source::Press, ext(68), ext(93), ext(103), ext(113)}},
    {SDL_SCANCODE_F11, {Source::Press, ext(133), ext(135), ext(137), ext(139)}},
    {SDL_SCANCODE_F12, {Source::Press, ext(134), ext(136), ext(138), ext(140)}},

    {SDL_SCANCODE_HOME, same(ext(71), ext(119))},
    {SDL_SCANCODE_UP, same(ext(72), kNothing)},
    {SDL_SCANCODE_PAGEUP, same(ext(73), ext(132))},
    {SDL_SCANCODE_LEFT, same(ext(75), ext(115))},
    {SDL_SCANCODE_RIGHT, same(ext(77), ext(116))},
    {SDL_SCANCODE_END, same(ext(79), ext(117))},
    {SDL_SCANCODE_DOWN, same(ext(80), kNothing)},
    {SDL_SCANCODE_PAGEDOWN, same(ext(81), ext(118))},
    {SDL_SCANCODE_INSERT, same(ext(82), kNothing)},
    {SDL_SCANCODE_DELETE, same(ext(83), kNothing)},

    // Without NumLock the keypad is the cursor block (its 5 gives nothing).
    {SDL_SCANCODE_KP_7, keypad(ext(71), ext(119))},
    {SDL_SCANCODE_KP_8, keypad(ext(72), kNothing)},
    {SDL_SCANCODE_KP_9, keypad(ext(73), ext(132))},
    {SDL_SCANCODE_KP_4, keypad(ext(75), ext(115))},
    {SDL_SCANCODE_KP_5, keypad(kNothing, kNothing)},
    {SDL_SCANCODE_KP_6, keypad(ext(77), ext(116))},
    {SDL_SCANCODE_KP_1, keypad(ext(79), ext(117))},
    {SDL_SCANCODE_KP_2, keypad(ext(80), kNothing)},
    {SDL_SCANCODE_KP_3, keypad(ext(81), ext(118))},
    {SDL_SCANCODE_KP_0, keypad(ext(82), kNothing)},
    {SDL_SCANCODE_KP_PERIOD, keypad(ext(83), kNothing)},

    // Text keys whose Ctrl or Alt combination means something.
    {SDL_SCANCODE_SPACE, typed(ch(32), ch(32))},
    {SDL_SCANCODE_LEFTBRACKET, typed(ch(27))},
    {SDL_SCANCODE_BACKSLASH, typed(ch(28))},
    {SDL_SCANCODE_RIGHTBRACKET, typed(ch(29))},
    {SDL_SCANCODE_MINUS, typed(ch(31), ext(130))},
    {SDL_SCANCODE_EQUALS, typed(kNothing, ext(131))},
    {SDL_SCANCODE_2, typed(ext(3), altDigit(2))},
    {SDL_SCANCODE_6, typed(ch(30), altDigit(6))},

    // Modifier and lock keys give nothing themselves.
    {SDL_SCANCODE_LSHIFT, same(kNothing, kNothing)},
    {SDL_SCANCODE_RSHIFT, same(kNothing, kNothing)},
    {SDL_SCANCODE_LCTRL, same(kNothing, kNothing)},
    {SDL_SCANCODE_RCTRL, same(kNothing, kNothing)},
    {SDL_SCANCODE_LALT, same(kNothing, kNothing)},
    {SDL_SCANCODE_RALT, same(kNothing, kNothing)},
    {SDL_SCANCODE_LGUI, same(kNothing, kNothing)},
    {SDL_SCANCODE_RGUI, same(kNothing, kNothing)},
    {SDL_SCANCODE_MODE, same(kNothing, kNothing)},
    {SDL_SCANCODE_CAPSLOCK, same(kNothing, kNothing)},
    {SDL_SCANCODE_NUMLOCKCLEAR, same(kNothing, kNothing)},
    {SDL_SCANCODE_SCROLLLOCK, same(kNothing, kNothing)},
};

// One rule per scancode. Letters and digits follow from their position;
// every key not listed is a text key with nothing for Ctrl or Alt.
constexpr std::array<KeyRule, SDL_NUM_SCANCODES> buildTable() {
    std::array<KeyRule, SDL_NUM_SCANCODES> table{};
    for (int letter = 0; letter < 26; ++letter) {
        table[SDL_SCANCODE_A + letter] = typed(ctrlLetter(letter), altLetter(letter));
    }
    for (int digit = 1; digit <= 10; ++digit) {
        table[SDL_SCANCODE_1 + digit - 1] = typed(kNothing, altDigit(digit % 10));
    }
    for (const ScancodeRule& r : kRules) table[r.scancode] = r.rule;
    return table;
}

constexpr std::array<KeyRule, SDL_NUM_SCANCODES> kTable = buildTable();

const KeyRule& ruleFor(SDL_Scancode scancode) {
    static const KeyRule unknown{};
    const auto i = static_cast<std::size_t>(scancode);
    return i < kTable.size() ? kTable[i] : unknown;
}

// AltGr reported as the mode key makes characters, so it counts as neither
// Ctrl nor Alt. Right Alt alone may be AltGr or Alt: the text tells.
struct Modifiers {
    explicit Modifiers(Uint16 mod)
        : altGr((mod & KMOD_MODE) != 0),
          alt(!altGr && (mod & KMOD_ALT) != 0),
          ctrl(!altGr && (mod & KMOD_CTRL) != 0),
          shift((mod & KMOD_SHIFT) != 0),
          numLock((mod & KMOD_NUM) != 0),
          rightAltOnly(alt && !ctrl && (mod & KMOD_ALT) == KMOD_RALT) {}
    bool altGr, alt, ctrl, shift, numLock, rightAltOnly;
};

// Upper to lower case for ASCII and Latin-1 letters, the letters whose keys
// report themselves as key codes.
constexpr char32_t lowerCase(char32_t c) {
    const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    return upper ? c + 0x20 : c;
}

// Ctrl and Alt with a letter or digit follow the layout's letter on the key,
// so Alt+Q is Alt+Q on AZERTY too; a key without one keeps its position.
Keystroke withCtrl(const KeyRule& rule, SDL_Keycode keycode) {
    if (keycode >= 'a' && keycode <= 'z') return ctrlLetter(keycode - 'a');
    return rule.ctrl;
}
Keystroke withAlt(const KeyRule& rule, SDL_Keycode keycode) {
    if (keycode >= 'a' && keycode <= 'z') return altLetter(keycode - 'a');
    if (keycode >= '0' && keycode <= '9') return altDigit(keycode - '0');
    return rule.alt;
}

// Decodes one UTF-8 sequence at p, moving p past it; malformed bytes give
// U+FFFD, which the code page lacks.
char32_t nextCodePoint(const unsigned char*& p) {
    constexpr char32_t kInvalid = 0xFFFD;
    struct Form {
        unsigned mask, lead;  // which bits of the lead byte say the length
        int extra;            // continuation bytes
        char32_t least;       // smallest code point this length may carry
    };
    static constexpr std::array<Form, 4> kForms{
        {{0x80, 0x00, 0, 0}, {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}}};
    const unsigned lead = *p++;
    for (const Form& form : kForms) {
        if ((lead & form.mask) != form.lead) continue;
        char32_t c = lead & ~form.mask & 0xFF;
        for (int i = 0; i < form.extra; ++i) {
            if ((*p & 0xC0) != 0x80) return kInvalid;  // leaves a terminator or a new lead byte for the next call
            c = c << 6 | (*p++ & 0x3F);
        }
        return c < form.least || c > 0x10FFFF ? kInvalid : c;
    }
    return kInvalid;
}

}  // namespace

bool isFullscreenToggle(const KeyPress& key) {
    const Modifiers mods(key.mod);
    const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
    return key.scancode == SDL_SCANCODE_F11 || (enter && mods.alt);
}

bool isScreenshotKey(const KeyPress& key) { return key.scancode == SDL_SCANCODE_F12; }

void KeyTranslator::keyDown(const KeyPress& key, KeyQueue& keys) {
    // Text belongs to the press just before it; a new press ends the wait.
    settle(keys);
    dropText_ = false;
    const KeyRule& rule = ruleFor(key.scancode);
    const Modifiers mods(key.mod);

    const bool typesText = rule.source == Source::Text || (rule.source == Source::Keypad && mods.numLock != mods.shift);
    if (typesText && !mods.ctrl && !mods.alt) return;  // its character comes as text
    if (typesText && mods.rightAltOnly && rule.source == Source::Text) {
        rightAltPending_ = true;
        rightAltKey_ = key.keycode;
        rightAltKeystroke_ = withAlt(rule, key.keycode);
        return;
    }

    Keystroke k = rule.plain;
    if (mods.alt) {
        k = rule.source == Source::Text ? withAlt(rule, key.keycode) : rule.alt;
    } else if (mods.ctrl) {
        k = rule.source == Source::Text ? withCtrl(rule, key.keycode) : rule.ctrl;
    } else if (mods.shift) {
        k = rule.shift;
    }
    if (typesText || rule.source == Source::Keypad) dropText_ = true;
    if (!isNothing(k)) keys.push(k);
}

void KeyTranslator::text(const char* utf8, KeyQueue& keys) {
    auto p = reinterpret_cast<const unsigned char*>(utf8);
    if (rightAltPending_) {
        rightAltPending_ = false;
        auto first = p;
        if (lowerCase(nextCodePoint(first)) == lowerCase(static_cast<char32_t>(rightAltKey_))) {
            // The key's own character, in either case: right Alt was Alt.
            if (!isNothing(rightAltKeystroke_)) keys.push(rightAltKeystroke_);
            return;
        }
        // Another character: right Alt was AltGr, and this is what it typed.
    } else if (dropText_) {
        dropText_ = false;
        return;
    }
    while (*p) {
        if (const auto code = cp437::fromUnicode(nextCodePoint(p))) keys.push(character(*code));
    }
}

void KeyTranslator::endOfEvents(KeyQueue& keys) {
    if (!rightAltPending_) return;
    settle(keys);
    dropText_ = true;  // should its text still come, it is not a second keystroke
}

void KeyTranslator::reset() {
    dropText_ = false;
    rightAltPending_ = false;
}

// A right Alt press whose text never came: no AltGr character, so Alt+key.
void KeyTranslator::settle(KeyQueue& keys) {
    if (!rightAltPending_) return;
    rightAltPending_ = false;
    if (!isNothing(rightAltKeystroke_)) keys.push(rightAltKeystroke_);
}

}  // namespace korvel

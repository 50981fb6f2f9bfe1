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

struct KeyedRule {
    Key key;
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
constexpr KeyedRule kRules[] = {
    {Key::Return, same(ch(13), ch(10))},
    {Key::KeypadEnter, same(ch(13), ch(10))},
    {Key::Escape, same(ch(27), ch(27))},
    {Key::Backspace, same(ch(8), ch(127))},
    {Key::Tab, {Source::Press, ch(9), ext(15), kNothing, kNothing}},

    {Key::F1, {Source::Press, ext(59), ext(84), ext(94), ext(104)}},
    {Key::F2, {Source::Press, ext(60), ext(85), ext(95), ext(105)}},
    {Key::F3, {Source::Press, ext(61), ext(86), ext(96), ext(106)}},
    {Key::F4, {Source::Press, ext(62), ext(87), ext(97), ext(107)}},
    {Key::F5, {Source::Press, ext(63), ext(88), ext(98), ext(108)}},
    {Key::F6, {Source::Press, ext(64), ext(89), ext(99), ext(109)}},
    {Key::F7, {Source::Press, ext(65), ext(90), ext(100), ext(110)}},
    {Key::F8, {Source::Press, ext(66), ext(91), ext(101), ext(111)}},
    {Key::F9, {Source::Press, ext(67), ext(92), ext(102), ext(112)}},
    {Key::F10, {Source::Press, ext(68), ext(93), ext(103), ext(113)}},
    {Key::F11, {Source::Press, ext(133), ext(135), ext(137), ext(139)}},
    {Key::F12, {Source::Press, ext(134), ext(136), ext(138), ext(140)}},

    {Key::Home, same(ext(71), ext(119))},
    {Key::Up, same(ext(72), kNothing)},
    {Key::PageUp, same(ext(73), ext(132))},
    {Key::Left, same(ext(75), ext(115))},
    {Key::Right, same(ext(77), ext(116))},
    {Key::End, same(ext(79), ext(117))},
    {Key::Down, same(ext(80), kNothing)},
    {Key::PageDown, same(ext(81), ext(118))},
    {Key::Insert, same(ext(82), kNothing)},
    {Key::Delete, same(ext(83), kNothing)},

    // Without NumLock the keypad is the cursor block (its 5 gives nothing).
    {Key::Keypad7, keypad(ext(71), ext(119))},
    {Key::Keypad8, keypad(ext(72), kNothing)},
    {Key::Keypad9, keypad(ext(73), ext(132))},
    {Key::Keypad4, keypad(ext(75), ext(115))},
    {Key::Keypad5, keypad(kNothing, kNothing)},
    {Key::Keypad6, keypad(ext(77), ext(116))},
    {Key::Keypad1, keypad(ext(79), ext(117))},
    {Key::Keypad2, keypad(ext(80), kNothing)},
    {Key::Keypad3, keypad(ext(81), ext(118))},
    {Key::Keypad0, keypad(ext(82), kNothing)},
    {Key::KeypadPeriod, keypad(ext(83), kNothing)},

    // Text keys whose Ctrl or Alt combination means something.
    {Key::Space, typed(ch(32), ch(32))},
    {Key::LeftBracket, typed(ch(27))},
    {Key::Backslash, typed(ch(28))},
    {Key::RightBracket, typed(ch(29))},
    {Key::Minus, typed(ch(31), ext(130))},
    {Key::Equals, typed(kNothing, ext(131))},
    {Key::Digit2, typed(ext(3), altDigit(2))},
    {Key::Digit6, typed(ch(30), altDigit(6))},

    // Modifier and lock keys give nothing themselves.
    {Key::LeftShift, same(kNothing, kNothing)},
    {Key::RightShift, same(kNothing, kNothing)},
    {Key::LeftCtrl, same(kNothing, kNothing)},
    {Key::RightCtrl, same(kNothing, kNothing)},
    {Key::LeftAlt, same(kNothing, kNothing)},
    {Key::RightAlt, same(kNothing, kNothing)},
    {Key::LeftMeta, same(kNothing, kNothing)},
    {Key::RightMeta, same(kNothing, kNothing)},
    {Key::AltGr, same(kNothing, kNothing)},
    {Key::CapsLock, same(kNothing, kNothing)},
    {Key::NumLock, same(kNothing, kNothing)},
    {Key::ScrollLock, same(kNothing, kNothing)},
};

// One rule per key. Letters and digits follow from their position; every
// key not listed is a text key with nothing for Ctrl or Alt.
constexpr std::size_t kKeys = static_cast<std::size_t>(Key::Count);

constexpr std::array<KeyRule, kKeys> buildTable() {
    std::array<KeyRule, kKeys> table{};
    for (int letter = 0; letter < 26; ++letter) {
        table[static_cast<std::size_t>(letterKey(letter))] = typed(ctrlLetter(letter), altLetter(letter));
    }
    for (int digit = 0; digit <= 9; ++digit) {
        table[static_cast<std::size_t>(digitKey(digit))] = typed(kNothing, altDigit(digit));
    }
    for (const KeyedRule& r : kRules) table[static_cast<std::size_t>(r.key)] = r.rule;
    return table;
}

constexpr std::array<KeyRule, kKeys> kTable = buildTable();

const KeyRule& ruleFor(Key key) {
    static const KeyRule other{};
    const auto i = static_cast<std::size_t>(key);
    return i < kTable.size() ? kTable[i] : other;
}

// AltGr reported as a key of its own makes characters, so it counts as
// neither Ctrl nor Alt. Right Alt alone may be AltGr or Alt: the text tells.
struct Modifiers {
    explicit Modifiers(std::uint8_t held)
        : altGr((held & kAltGrHeld) != 0),
          alt(!altGr && (held & (kLeftAltHeld | kRightAltHeld)) != 0),
          ctrl(!altGr && (held & kCtrlHeld) != 0),
          shift((held & kShiftHeld) != 0),
          numLock((held & kNumLockOn) != 0),
          rightAltOnly(alt && !ctrl && (held & (kLeftAltHeld | kRightAltHeld)) == kRightAltHeld) {}
    bool altGr, alt, ctrl, shift, numLock, rightAltOnly;
};

// Upper to lower case for ASCII and Latin-1 letters, the letters that
// layouts name their keys by.
constexpr char32_t lowerCase(char32_t c) {
    const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    return upper ? c + 0x20 : c;
}

// Ctrl and Alt with a letter or digit follow the layout's letter on the key,
// so Alt+Q is Alt+Q on AZERTY too; a key without one keeps its position.
Keystroke withCtrl(const KeyRule& rule, char32_t character) {
    if (character >= 'a' && character <= 'z') return ctrlLetter(static_cast<int>(character - 'a'));
    return rule.ctrl;
}
Keystroke withAlt(const KeyRule& rule, char32_t character) {
    if (character >= 'a' && character <= 'z') return altLetter(static_cast<int>(character - 'a'));
    if (character >= '0' && character <= '9') return altDigit(static_cast<int>(character - '0'));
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
    const Modifiers mods(key.modifiers);
    const bool enter = key.key == Key::Return || key.key == Key::KeypadEnter;
    return key.key == Key::F11 || (enter && mods.alt);
}

bool isScreenshotKey(const KeyPress& key) { return key.key == Key::F12; }

void KeyTranslator::keyDown(const KeyPress& key, KeyQueue& keys) {
    // Text belongs to the press just before it; a new press ends the wait.
    settle(keys);
    dropText_ = false;
    const KeyRule& rule = ruleFor(key.key);
    const Modifiers mods(key.modifiers);

    const bool typesText = rule.source == Source::Text || (rule.source == Source::Keypad && mods.numLock != mods.shift);
    if (typesText && !mods.ctrl && !mods.alt) return;  // its character comes as text
    if (typesText && mods.rightAltOnly && rule.source == Source::Text) {
        rightAltPending_ = true;
        rightAltKey_ = key.character;
        rightAltKeystroke_ = withAlt(rule, key.character);
        return;
    }

    Keystroke k = rule.plain;
    if (mods.alt) {
        k = rule.source == Source::Text ? withAlt(rule, key.character) : rule.alt;
    } else if (mods.ctrl) {
        k = rule.source == Source::Text ? withCtrl(rule, key.character) : rule.ctrl;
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
        if (lowerCase(nextCodePoint(first)) == lowerCase(rightAltKey_)) {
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

/*
 * Feeds key presses and typed text, shaped as SDL delivers them, through a KeyTranslator into a
 * KeyQueue and compares the bytes read back with the expected console codes. The table of cases
 * goes through one helper, which queues everything before it drains the queue; tests that need a
 * reset or an overfull queue drive the two objects by hand. The remaining tests check the
 * fullscreen and screenshot keys and the code page 437 conversion in both directions.
 */
#include "keymap.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <variant>
#include <vector>

#include "cp437.h"
#include "keyqueue.h"
#include "sdlkeys.h"

namespace {

using korvel::KeyPress;

// The end of the events that arrived together.
struct EndOfEvents {};
// Inside a case it closes a batch early, so text after it no longer belongs to a press before it;
// the last batch needs none, as bytesAfter closes that itself.
constexpr EndOfEvents kEnd;

// What SDL delivers: a key press or text typed, in batches.
using Event = std::variant<KeyPress, std::string, EndOfEvents>;

// A press as SDL reports it, in the core's words.
KeyPress press(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod = KMOD_NONE) {
    // The scancode is the key's position and the key code what the layout puts there, so a case
    // can set them apart: position Q with 'a' is an AZERTY key.
    return korvel::keyPress(SDL_Keysym{scancode, keycode, mod, 0});
}

// The bytes getch hands out after the events, in order; the events form
// one batch unless kEnd splits them.
std::vector<int> bytesAfter(const std::vector<Event>& events) {
    korvel::KeyQueue queue;
    korvel::KeyTranslator translator;
    for (const Event& e : events) {
        if (const auto* key = std::get_if<KeyPress>(&e)) {
            translator.keyDown(*key, queue);
        } else if (const auto* text = std::get_if<std::string>(&e)) {
            translator.text(text->c_str(), queue);
        } else {
            translator.endOfEvents(queue);
        }
    }
    // A right Alt press cannot be judged until its text has come or the batch ends without any, so
    // the last batch has to be closed before the queue is read.
    translator.endOfEvents(queue);
    // Reading starts only now, and the queue holds fifteen keystrokes, so a case that produced
    // more would lose the rest. The longest one, the cursor block, makes ten keystrokes and twenty
    // bytes.
    std::vector<int> bytes;
    while (queue.pending()) bytes.push_back(queue.get());
    return bytes;
}

// One row of the table. The name ends up in the test's own name through caseName, so two names
// must differ in more than their punctuation.
struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<int> bytes;
};

// Key codes that layouts other than US English give.
constexpr SDL_Keycode kCyrillicEs = 0x0441;  // the Russian layout's key at C
// SDL uses the Unicode value as the key code of a printable key, so this matches the UTF-8 text C3
// A5: 3 * 64 + 0x25 = 0xE5.
constexpr SDL_Keycode kSwedishARing = 0x00E5;

// Right Alt on its own is settled by the text that follows: '2' with "@" is AltGr and types '@',
// while 'q' with "q", or 'a' with "A" under Shift, is plain Alt and gives a scan code. For key
// code 0xF6 the text C3 96 (0xD6) is its own capital, so nothing is typed. Ctrl turns a letter
// into its place in the alphabet, 'c' into 3. In the malformed text, C3 lacks its second byte, FF
// never starts a character and E2 82 stops one byte short.
const Case kCases[] = {
    // Text keys: the character comes from the text, the press gives nothing.
    {"letter", {press(SDL_SCANCODE_A, 'a'), "a"}, {'a'}},
    {"shifted letter", {press(SDL_SCANCODE_A, 'a', KMOD_LSHIFT), "A"}, {'A'}},
    {"digit and punctuation", {press(SDL_SCANCODE_1, '1'), "1", press(SDL_SCANCODE_SLASH, '/'), "/"}, {'1', '/'}},
    {"space", {press(SDL_SCANCODE_SPACE, ' '), " "}, {' '}},
    {"Swedish a-ring follows the layout", {press(SDL_SCANCODE_LEFTBRACKET, kSwedishARing), "\xC3\xA5"}, {0x86}},
    {"Swedish capital O-umlaut", {press(SDL_SCANCODE_SEMICOLON, 0xF6, KMOD_RSHIFT), "\xC3\x96"}, {0x99}},
    {"degree sign", {press(SDL_SCANCODE_GRAVE, '`', KMOD_LSHIFT), "\xC2\xB0"}, {0xF8}},
    {"section sign is a code page character", {press(SDL_SCANCODE_GRAVE, 0xA7), "\xC2\xA7"}, {0x15}},
    {"AltGr as the mode key", {press(SDL_SCANCODE_2, '2', KMOD_RALT | KMOD_MODE), "@"}, {'@'}},
    {"AltGr as right Alt types its character", {press(SDL_SCANCODE_2, '2', KMOD_RALT), "@"}, {'@'}},
    {"AltGr with Shift", {press(SDL_SCANCODE_0, '0', KMOD_RALT | KMOD_LSHIFT), "\xC2\xB0"}, {0xF8}},
    {"AltGr character the code page lacks", {press(SDL_SCANCODE_E, 'e', KMOD_RALT), "\xE2\x82\xAC"}, {}},
    {"AltGr with Ctrl still types", {press(SDL_SCANCODE_Q, 'q', KMOD_LCTRL | KMOD_MODE), "@"}, {'@'}},
    {"text without a key press (compose)", {"\xC3\xA9"}, {0x82}},
    {"several characters at once (input method)", {"\xC3\xA4\xC3\xB6x"}, {0x84, 0x94, 'x'}},
    {"characters the code page lacks are dropped", {"\xE2\x82\xAC", "a\xE2\x80\x9Cz", "\xF0\x9F\x98\x80"}, {'a', 'z'}},
    {"control characters in text are dropped", {"\x01\x7F"}, {}},
    {"malformed UTF-8 is dropped, the rest kept", {"\xC3(\xFFz\xE2\x82"}, {'(', 'z'}},
    {"Greek beta from a layout gives the sharp s glyph", {"\xCE\xB2"}, {0xE1}},

    // Keys that give their code from the press.
    {"Enter", {press(SDL_SCANCODE_RETURN, SDLK_RETURN)}, {13}},
    {"keypad Enter", {press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {13}},
    {"Ctrl+Enter", {press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL)}, {10}},
    {"Esc", {press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {27}},
    {"Backspace", {press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, {8}},
    {"Tab and Shift+Tab",
     {press(SDL_SCANCODE_TAB, SDLK_TAB), press(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT)},
     {9, 0, 15}},
    {"Ctrl+A and Ctrl+Z", {press(SDL_SCANCODE_A, 'a', KMOD_LCTRL), press(SDL_SCANCODE_Z, 'z', KMOD_RCTRL)}, {1, 26}},
    {"Ctrl follows the layout's letter (Dvorak has C at I)", {press(SDL_SCANCODE_I, 'c', KMOD_LCTRL)}, {3}},
    {"Ctrl on a non-Latin layout keeps the position", {press(SDL_SCANCODE_C, kCyrillicEs, KMOD_LCTRL)}, {3}},
    {"Ctrl+letter text is not doubled", {press(SDL_SCANCODE_C, 'c', KMOD_LCTRL), "c"}, {3}},
    {"F1 to F10", {press(SDL_SCANCODE_F1, SDLK_F1), press(SDL_SCANCODE_F10, SDLK_F10)}, {0, 59, 0, 68}},
    {"F11 and F12", {press(SDL_SCANCODE_F11, SDLK_F11), press(SDL_SCANCODE_F12, SDLK_F12)}, {0, 133, 0, 134}},
    {"Shift, Ctrl and Alt with F1",
     {press(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT), press(SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL),
      press(SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT)},
     {0, 84, 0, 94, 0, 104}},
    {"cursor block",
     {press(SDL_SCANCODE_HOME, SDLK_HOME), press(SDL_SCANCODE_UP, SDLK_UP), press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP),
      press(SDL_SCANCODE_LEFT, SDLK_LEFT), press(SDL_SCANCODE_RIGHT, SDLK_RIGHT), press(SDL_SCANCODE_END, SDLK_END),
      press(SDL_SCANCODE_DOWN, SDLK_DOWN), press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN),
      press(SDL_SCANCODE_INSERT, SDLK_INSERT), press(SDL_SCANCODE_DELETE, SDLK_DELETE)},
     {0, 71, 0, 72, 0, 73, 0, 75, 0, 77, 0, 79, 0, 80, 0, 81, 0, 82, 0, 83}},
    {"Ctrl+Left and Ctrl+PgUp",
     {press(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL), press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_RCTRL)},
     {0, 115, 0, 132}},
    {"held key repeats",
     {press(SDL_SCANCODE_DOWN, SDLK_DOWN), press(SDL_SCANCODE_DOWN, SDLK_DOWN), press(SDL_SCANCODE_DOWN, SDLK_DOWN)},
     {0, 80, 0, 80, 0, 80}},
    {"modifiers alone give nothing",
     {press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), press(SDL_SCANCODE_LALT, SDLK_LALT), press(SDL_SCANCODE_RALT, SDLK_MODE),
      press(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK)},
     {}},

    // Alt: the scan code, and the text the press brings is dropped.
    {"Alt+Q, Alt+P, Alt+A, Alt+L, Alt+Z, Alt+M",
     {press(SDL_SCANCODE_Q, 'q', KMOD_LALT), "q", press(SDL_SCANCODE_P, 'p', KMOD_LALT), "p",
      press(SDL_SCANCODE_A, 'a', KMOD_LALT), "a", press(SDL_SCANCODE_L, 'l', KMOD_LALT), "l",
      press(SDL_SCANCODE_Z, 'z', KMOD_LALT), "z", press(SDL_SCANCODE_M, 'm', KMOD_LALT), "m"},
     {0, 16, 0, 25, 0, 30, 0, 38, 0, 44, 0, 50}},
    {"Alt+1 and Alt+0",
     {press(SDL_SCANCODE_1, '1', KMOD_LALT), "1", press(SDL_SCANCODE_0, '0', KMOD_RALT), "0"},
     {0, 120, 0, 129}},
    {"Alt follows the layout's letter (AZERTY A sits at Q)", {press(SDL_SCANCODE_Q, 'a', KMOD_LALT), "a"}, {0, 30}},
    {"Alt+digit on AZERTY keeps the position", {press(SDL_SCANCODE_1, '&', KMOD_LALT), "&"}, {0, 120}},
    {"Alt+punctuation gives nothing", {press(SDL_SCANCODE_COMMA, ',', KMOD_LALT), ","}, {}},
    {"Alt+Shift+letter is still Alt+letter", {press(SDL_SCANCODE_X, 'x', KMOD_LALT | KMOD_LSHIFT), "X"}, {0, 45}},
    {"right Alt that types the key's own letter is Alt", {press(SDL_SCANCODE_Q, 'q', KMOD_RALT), "q"}, {0, 16}},
    {"right Alt with Shift types the capital: still Alt",
     {press(SDL_SCANCODE_A, 'a', KMOD_RALT | KMOD_RSHIFT), "A"},
     {0, 30}},
    {"right Alt and a Latin-1 letter in upper case",
     {press(SDL_SCANCODE_SEMICOLON, 0xF6, KMOD_RALT | KMOD_LSHIFT), "\xC3\x96"},
     {}},
    {"right Alt without text is Alt", {press(SDL_SCANCODE_X, 'x', KMOD_RALT), kEnd, "x"}, {0, 45}},
    {"right Alt then the next key keeps the order",
     {press(SDL_SCANCODE_X, 'x', KMOD_RALT), press(SDL_SCANCODE_B, 'b'), "b"},
     {0, 45, 'b'}},
    {"right Alt with the left one too is Alt", {press(SDL_SCANCODE_2, '2', KMOD_RALT | KMOD_LALT), "@"}, {0, 121}},
    {"only the press's own text is dropped",
     {press(SDL_SCANCODE_F, 'f', KMOD_LALT), press(SDL_SCANCODE_B, 'b'), "b"},
     {0, 33, 'b'}},

    // The keypad: text with NumLock, the cursor block without.
    {"keypad digit with NumLock", {press(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM), "7"}, {'7'}},
    {"keypad digits without NumLock",
     {press(SDL_SCANCODE_KP_7, SDLK_KP_7), press(SDL_SCANCODE_KP_2, SDLK_KP_2), press(SDL_SCANCODE_KP_0, SDLK_KP_0)},
     {0, 71, 0, 80, 0, 82}},
    {"keypad point without NumLock is Del", {press(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD)}, {0, 83}},
    {"keypad point with NumLock follows the layout",
     {press(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM), ","},
     {','}},
    {"keypad 5 without NumLock gives nothing", {press(SDL_SCANCODE_KP_5, SDLK_KP_5)}, {}},
    {"Shift inverts NumLock",
     {press(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM | KMOD_LSHIFT), press(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_LSHIFT),
      "8"},
     {0, 72, '8'}},
    {"stray digit after a cursor press is not typed", {press(SDL_SCANCODE_KP_4, SDLK_KP_4), "4"}, {0, 75}},
    {"keypad operators type text",
     {press(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS), "+", press(SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, KMOD_NUM), "*"},
     {'+', '*'}},
};

// GoogleTest finds this through the namespace of Case, so the two must stay together; without it a
// failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KeyTranslation : public testing::TestWithParam<Case> {};

TEST_P(KeyTranslation, GivesTheConsoleBytes) { EXPECT_EQ(bytesAfter(GetParam().events), GetParam().bytes); }

// GoogleTest allows only letters, digits and underscores in these names and wants each to be
// unique. "Tab and Shift+Tab" becomes Tab_and_Shift_Tab.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    // Words joined by one underscore, whatever punctuation stood between them.
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += *p;
        } else if (!name.empty() && name.back() != '_') {
            // A run of punctuation adds one underscore, because the next character finds it
            // already at the end: "Alt+Q, Alt+P" gives Alt_Q_Alt_P. An empty name takes none, so
            // no name starts with one.
            name += '_';
        }
    }
    if (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyTranslation, testing::ValuesIn(kCases), caseName);

// Alt+Q makes the translator expect a "q" and swallow it. If the focus goes before that text
// arrives, the expectation would eat the next real "q"; reset clears it.
TEST(KeyTranslator, FocusLossForgetsTheTextToDrop) {
    korvel::KeyQueue queue;
    korvel::KeyTranslator translator;
    translator.keyDown(press(SDL_SCANCODE_Q, 'q', KMOD_LALT), queue);
    translator.reset();
    translator.text("q", queue);
    std::vector<int> bytes;
    while (queue.pending()) bytes.push_back(queue.get());
    // The 0, 16 is in the queue from the press itself and outlives the reset, which is given no
    // queue to touch.
    EXPECT_EQ(bytes, (std::vector<int>{0, 16, 'q'}));
}

TEST(KeyTranslator, AtMostFifteenKeystrokesWait) {
    korvel::KeyQueue queue;
    korvel::KeyTranslator translator;
    translator.text("abcdefghijklmnopqrst", queue);
    // The queue is full after the letter o, so these F1 presses must vanish whole; one let in
    // would show up as a zero byte and a ';' (59) in typed.
    for (int i = 0; i < 5; ++i) translator.keyDown(press(SDL_SCANCODE_F1, SDLK_F1), queue);
    std::string typed;
    while (queue.pending()) typed += static_cast<char>(queue.get());
    EXPECT_EQ(typed, "abcdefghijklmno");

    // Extended keys count as one keystroke each, though they read as two bytes.
    for (int i = 0; i < 20; ++i) translator.keyDown(press(SDL_SCANCODE_F2, SDLK_F2), queue);
    int bytes = 0;
    while (queue.pending()) {
        queue.get();
        ++bytes;
    }
    // Fifteen of the twenty presses stay, at two bytes each.
    EXPECT_EQ(bytes, 30);
}

struct ToggleCase {
    KeyPress key;
    bool toggles;
};

// Left Alt with Enter and right Alt with keypad Enter toggle, but not right Alt with the mode
// flag, which is how AltGr shows itself.
TEST(FullscreenToggle, AltEnterAndF11OnlyNotAltGr) {
    const ToggleCase cases[] = {
        {press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), true},
        {press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT), true},
        {press(SDL_SCANCODE_F11, SDLK_F11), true},
        {press(SDL_SCANCODE_F11, SDLK_F11, KMOD_LSHIFT), true},
        {press(SDL_SCANCODE_RETURN, SDLK_RETURN), false},
        {press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL), false},
        {press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT | KMOD_MODE), false},
        {press(SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT), false},
        {press(SDL_SCANCODE_A, 'a', KMOD_LALT), false},
    };
    for (const ToggleCase& c : cases) {
        EXPECT_EQ(korvel::isFullscreenToggle(c.key), c.toggles)
            << "key " << static_cast<int>(c.key.key) << " modifiers " << static_cast<int>(c.key.modifiers);
    }
}

TEST(ScreenshotKey, F12WithAnyModifiersOnly) {
    const ToggleCase cases[] = {
        {press(SDL_SCANCODE_F12, SDLK_F12), true},
        {press(SDL_SCANCODE_F12, SDLK_F12, KMOD_LSHIFT), true},
        {press(SDL_SCANCODE_F12, SDLK_F12, KMOD_RCTRL), true},
        {press(SDL_SCANCODE_F12, SDLK_F12, KMOD_LALT), true},
        {press(SDL_SCANCODE_F11, SDLK_F11), false},
        {press(SDL_SCANCODE_F2, SDLK_F2), false},
        {press(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN), false},
    };
    for (const ToggleCase& c : cases) {
        EXPECT_EQ(korvel::isScreenshotKey(c.key), c.toggles)
            << "key " << static_cast<int>(c.key.key) << " modifiers " << static_cast<int>(c.key.modifiers);
        // No key may do both. The check matters for the F12 rows; for F11, which does toggle
        // fullscreen, c.toggles is false and the predicate is not even called.
        EXPECT_FALSE(c.toggles && korvel::isFullscreenToggle(c.key)) << "key " << static_cast<int>(c.key.key);
    }
}

// Besides finding gaps, this shows that no two codes share a character: fromUnicode gives a single
// code back, so one of the pair would fail.
TEST(CodePage437, EveryCodeRoundTripsThroughUnicode) {
    // Code 0 is left out: U+0000 has no code, as the next test checks. The counter is an int,
    // since a std::uint8_t would go from 255 to 0 and never end the loop.
    for (int code = 1; code < 256; ++code) {
        const char32_t c = korvel::cp437::toUnicode(static_cast<std::uint8_t>(code));
        const auto back = korvel::cp437::fromUnicode(c);
        ASSERT_TRUE(back.has_value()) << "code " << code;
        EXPECT_EQ(*back, code) << "code " << code << " shows U+" << std::hex << static_cast<unsigned>(c);
    }
}

// The round trip would also pass with two entries swapped in both directions, so fixed pairs pin
// the table down, some at the edges of ranges such as 0x1F, 0x20, 0x7F and 0x80.
TEST(CodePage437, KnownCharacters) {
    struct Known {
        std::uint8_t code;
        char32_t character;
    };
    const Known known[] = {
        {0x01, U'\u263A'}, {0x0F, U'\u263C'}, {0x14, U'\u00B6'}, {0x15, U'\u00A7'}, {0x1F, U'\u25BC'},
        {0x20, U' '},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x86, U'\u00E5'},
        {0x8E, U'\u00C4'}, {0x8F, U'\u00C5'}, {0x99, U'\u00D6'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'},
        {0xC5, U'\u253C'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'},
        {0xF8, U'\u00B0'}, {0xFB, U'\u221A'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const Known& k : known) {
        EXPECT_EQ(korvel::cp437::toUnicode(k.code), k.character) << "code " << int{k.code};
    }
    EXPECT_FALSE(korvel::cp437::fromUnicode(U'\0').has_value());
    // Code 1 shows the face U+263A, so the control character U+0001 itself has no code.
    EXPECT_FALSE(korvel::cp437::fromUnicode(U'\u0001').has_value());
    EXPECT_FALSE(korvel::cp437::fromUnicode(U'\u20AC').has_value());
}

}  // namespace

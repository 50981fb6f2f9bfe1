// The page's key events as the program gets them: each press, named by
// KeyboardEvent.code and .key as Chromium and Firefox report them, gives the
// bytes getch hands out on the desktop for the same key.
#include "webkeys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using korvel::kWebAlt;
using korvel::kWebAltGraph;
using korvel::kWebCtrl;
using korvel::kWebNumLock;
using korvel::kWebRightAlt;
using korvel::kWebShift;

// One row of the table: the presses go in together and the bytes are everything they leave behind,
// so a key that gives a 0 and then a scan code takes two entries in the list.
struct Case {
    const char* name;
    std::vector<korvel::WebKey> presses;
    std::vector<int> bytes;  // what getch gives, in order
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// a failure then shows the row's name instead of a dump of the object.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The queue and translator are made anew on each call, so no key state passes from one row to the
// next, while the presses within a row share both.
std::vector<int> bytesAfter(const std::vector<korvel::WebKey>& presses) {
    korvel::KeyQueue queue;
    korvel::KeyTranslator translator;
    for (const korvel::WebKey& p : presses) korvel::translateWebKey(p, translator, queue);
    // Reading starts only after the last press and stops when nothing is pending, so a press that
    // gives nothing simply adds no byte.
    std::vector<int> bytes;
    while (queue.pending()) bytes.push_back(queue.get());
    return bytes;
}

class WebKeyTest : public ::testing::TestWithParam<Case> {};

// Whole vectors are compared, so a missing, extra or misplaced byte fails the row, and an empty
// list demands that nothing was queued.
TEST_P(WebKeyTest, GivesTheDesktopsKeystrokes) { EXPECT_EQ(bytesAfter(GetParam().presses), GetParam().bytes); }

// A press is its code, its key text in UTF-8 and its modifier flags. Ctrl goes by the text: KeyQ
// typing "a" gives 1, not 17.
const Case kCases[] = {
    {"f1AndF2", {{"F1", "F1", 0}, {"F2", "F2", 0}}, {0, 59, 0, 60}},
    {"shiftF1", {{"F1", "F1", kWebShift}}, {0, 84}},
    {"enterBothKeys", {{"Enter", "Enter", 0}, {"NumpadEnter", "Enter", 0}}, {13, 13}},
    {"escape", {{"Escape", "Escape", 0}}, {27}},
    {"backspace", {{"Backspace", "Backspace", 0}}, {8}},
    {"delete", {{"Delete", "Delete", 0}}, {0, 83}},
    {"cursorKeys",
     {{"ArrowUp", "ArrowUp", 0}, {"Home", "Home", 0}, {"PageDown", "PageDown", 0}},
     {0, 72, 0, 71, 0, 81}},
    {"lettersAsTyped", {{"KeyR", "r", 0}, {"KeyQ", "Q", kWebShift}}, {'r', 'Q'}},
    {"digitsAndSigns", {{"Digit5", "5", 0}, {"Minus", "-", 0}, {"Digit1", "!", kWebShift}}, {'5', '-', '!'}},
    {"space", {{"Space", " ", 0}}, {' '}},
    {"layoutDecidesTheCharacter", {{"KeyQ", "a", 0}, {"KeyY", "z", 0}}, {'a', 'z'}},  // AZERTY
    {"codePage437Text",
     {{"Quote", "\xC3\xA9", 0}, {"Backquote", "\xC2\xA3", kWebShift}, {"Minus", "\xC3\x9F", 0}},
     {130, 156, 225}},
    {"textOutsideTheCodePageIsDropped", {{"KeyE", "\xE2\x82\xAC", kWebAltGraph}, {"KeyA", "a", 0}}, {'a'}},
    {"altGraphTypesItsCharacter", {{"KeyQ", "@", kWebAltGraph}}, {'@'}},
    {"ctrlLetterFollowsTheLayout", {{"KeyC", "c", kWebCtrl}, {"KeyQ", "a", kWebCtrl}}, {3, 1}},
    {"altLetterGivesItsScanCode", {{"KeyX", "x", kWebAlt}}, {0, 45}},
    {"altDigit", {{"Digit1", "1", kWebAlt}}, {0, 120}},
    {"rightAltAloneIsAlt", {{"KeyX", "x", kWebAlt | kWebRightAlt}}, {0, 45}},
    {"keypadWithNumLock", {{"Numpad7", "7", kWebNumLock}, {"NumpadDecimal", ".", kWebNumLock}}, {'7', '.'}},
    {"keypadWithoutNumLock", {{"Numpad7", "Home", 0}, {"NumpadDecimal", "Delete", 0}}, {0, 71, 0, 83}},
    {"modifiersAndDeadKeysGiveNothing",
     {{"ShiftLeft", "Shift", kWebShift}, {"AltRight", "AltGraph", kWebAltGraph}, {"BracketLeft", "Dead", 0}},
     {}},
    {"unknownKeyTypesItsText", {{"IntlRo", "/", 0}, {"Lang1", "HangulMode", 0}}, {'/'}},
    {"malformedCodesAreUnknown", {{"KeyAB", "x", 0}, {"Digit", "y", 0}, {"", "z", 0}}, {'x', 'y', 'z'}},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Keys, WebKeyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

// The settings text: every field written and read back, the menu's clamps
// at and past each bound, the reasons a malformed text gives, and the whole
// program started from a text showing the menu that typing the same
// settings shows.
#include "settings.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "entry.h"
#include "graphics.h"
#include "headless.h"
#include "sharedsettings.h"

namespace {

// Checks the settings text by calling WriteSettings and ReadSettings directly, then by running
// korvel_main in a forked child. Tables drive most cases: a RoundTrip pairs settings with their
// text, a Clamp or a Malformed pairs a text with what reading it gives, and a Start pairs key
// presses with the text they lead to. The child types its keys from an idle handler and leaves
// picture and text in a Menu in shared memory. Its exit status tells a menu that was reached (0)
// from a start that was refused.
constexpr const char* kDefaults = "k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw";

// The braces hold start, stop, arms, twist and direc for each band, then nosp, esp, sweeps and
// steps. direc 1 is written acw and -1 cw; esp counts from 0, so 0 is written e1.
settingst Defaults() { return {{{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}}, 3, 0, 1, 1}; }

// Compares field by field, so padding bytes cannot decide the result. A field added to either
// struct has to be added here too, or a difference in it goes unnoticed.
bool Same(const settingst& a, const settingst& b) {
    for (int i = 0; i < 3; ++i) {
        const spirt &x = a.spir[i], &y = b.spir[i];
        if (x.start != y.start || x.stop != y.stop || x.arms != y.arms || x.twist != y.twist || x.direc != y.direc) {
            return false;
        }
    }
    return a.nosp == b.nosp && a.esp == b.esp && a.sweeps == b.sweeps && a.steps == b.steps;
}

std::string Write(const settingst& s) {
    // The string is built up to the first NUL, so the writer has to end its text within
    // SETTINGSLEN characters.
    char text[SETTINGSLEN];
    WriteSettings(&s, text);
    return text;
}

// The text read, then written again: what the menu holds after the clamps.
std::string Canonical(const char* text) {
    settingst s = Defaults();
    char why[SETTINGSWHYLEN] = "";
    // ASSERT_EQ returns without a value and cannot stand in a function that returns a string.
    // After a refused text the failure is recorded and s is still written out.
    EXPECT_EQ(ReadSettings(text, &s, why), 1) << text << ": " << why;
    return Write(s);
}

TEST(SettingsText, DefaultsAreTheDocumentedText) { EXPECT_EQ(Write(Defaults()), kDefaults); }

// Settings as the menu can make them, each with its text: written, and
// read back to the same settings.
struct RoundTrip {
    const char* name;
    settingst settings;
    const char* text;
};

// The speed is one number with a mark: w for sweeps, t for steps when sweeps is 0. So {2, 1, 0,
// 99} at the end gives n2.e2.t99, and the defaults' 1 and 1 give w1. The extremes also show that a
// start beyond its stop, 32767 to 0, is kept as it is.
const RoundTrip kRoundTrips[] = {
    {"defaults", Defaults(), kDefaults},
    {"one band, third edited, slowest",
     {{{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}}, 1, 2, 99, 0},
     "k1.n1.e3.w99.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"},
    {"fastest",
     {{{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}}, 2, 1, 0, 99},
     "k1.n2.e2.t99.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"},
    {"two sweeps a step",
     {{{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}}, 3, 0, 2, 0},
     "k1.n3.e1.w2.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"},
    {"two steps a sweep",
     {{{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}}, 3, 0, 0, 2},
     "k1.n3.e1.t2.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"},
    {"every field at its extremes",
     {{{0, 32767, 1, -32768, -1}, {32767, 0, 1500, 32767, 1}, {0, 0, 1, 0, -1}}, 3, 2, 1, 1},
     "k1.n3.e3.w1.0,32767,1,-32768,cw.32767,0,1500,32767,acw.0,0,1,0,cw"},
};

class SettingsRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(SettingsRoundTrip, WrittenAndReadBack) {
    const RoundTrip& c = GetParam();
    EXPECT_EQ(Write(c.settings), c.text);
    settingst back = Defaults();
    back.nosp = 2;  // anything else, so that reading must set every field
    back.spir[1].arms = 77;
    // Starts empty so that the failure message below has a string to print whatever the reader
    // did.
    char why[SETTINGSWHYLEN] = "";
    ASSERT_EQ(ReadSettings(c.text, &back, why), 1) << why;
    EXPECT_TRUE(Same(back, c.settings)) << Write(back);
}

// Texts beyond the menu's ranges, and what the menu makes of them.
struct Clamp {
    const char* name;
    const char* text;
    // The text after one reading and one writing, not the text as given.
    const char* menu;
};

// A macro because adjacent string literals are joined by the compiler, which a constant cannot
// take part in. It begins with the dot that ends the speed, so it follows "w1" directly.
#define BANDS ".0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"
// Out of range numbers must stop at the nearest bound, not wrap. A stop of 40000 cut to 16 bits
// would be -25536 and then clamp to 0, where the table wants 32767. One step a sweep is the same
// speed as one sweep a step, so t1, and t0 raised to 1, come back as w1.
const Clamp kClamps[] = {
    {"no spirals are one", "k1.n0.e1.w1" BANDS, "k1.n1.e1.w1" BANDS},
    {"four spirals are three", "k1.n4.e1.w1" BANDS, "k1.n3.e1.w1" BANDS},
    {"spiral 0 edited is spiral 1", "k1.n3.e0.w1" BANDS, "k1.n3.e1.w1" BANDS},
    {"spiral 4 edited is spiral 3", "k1.n3.e4.w1" BANDS, "k1.n3.e3.w1" BANDS},
    {"sweeps 0 are 1", "k1.n3.e1.w0" BANDS, "k1.n3.e1.w1" BANDS},
    {"sweeps 100 are 99", "k1.n3.e1.w100" BANDS, "k1.n3.e1.w99" BANDS},
    {"sweeps -7 are 1", "k1.n3.e1.w-7" BANDS, "k1.n3.e1.w1" BANDS},
    {"steps 1 are the defaults' speed", "k1.n3.e1.t1" BANDS, "k1.n3.e1.w1" BANDS},
    {"steps 0 are 1", "k1.n3.e1.t0" BANDS, "k1.n3.e1.w1" BANDS},
    {"steps 100 are 99", "k1.n3.e1.t100" BANDS, "k1.n3.e1.t99" BANDS},
    {"negative start and stop are 0", "k1.n3.e1.w1.-1,-32768,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw",
     "k1.n3.e1.w1.0,0,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"},
    {"arms 0 and 1501 are 1 and 1500", "k1.n3.e1.w1.0,25,0,-270,acw.25,60,1501,-180,cw.60,100,-3,-180,acw",
     "k1.n3.e1.w1.0,25,1,-270,acw.25,60,1500,-180,cw.60,100,1,-180,acw"},
    {"numbers past 16 bits stop at its bounds",
     "k1.n3.e1.w1.99999999999,25,4,-32769,acw.25,40000,6,32768,cw.60,100,6,-99999999999999,acw",
     "k1.n3.e1.w1.32767,25,4,-32768,acw.25,32767,6,32767,cw.60,100,6,-32768,acw"},
    {"leading zeros and -0", "k1.n03.e01.w001.-0,025,4,-0270,acw.25,60,6,-180,cw.60,100,6,-180,acw", kDefaults},
};
#undef BANDS

class SettingsClamp : public ::testing::TestWithParam<Clamp> {};

TEST_P(SettingsClamp, AsTheMenuClampsWhatIsTyped) { EXPECT_EQ(Canonical(GetParam().text), GetParam().menu); }

// Malformed texts and the reason each gives, which names the field.
struct Malformed {
    const char* name;
    const char* text;
    // The whole message, compared character for character.
    const char* why;
};

// The first fault from the left decides the message, and a wrong separator is blamed on the field
// before it: "k1.n3,e1" names the number of spirals, not the spiral edited. Bands are counted from
// 1 in the messages. A number merely out of range is clamped, as above, but a token beyond the
// reader's length is refused.
const Malformed kMalformed[] = {
    {"empty", "", "version: missing"},
    {"another version", "k2.n3", "version: 'k2' is not k1"},
    {"version alone", "k1", "version: '.' expected after it"},
    {"count without its mark", "k1.3.e1", "number of spirals: '3' does not start with n"},
    {"count without a number", "k1.n.e1", "number of spirals: 'n' is not a whole number"},
    {"comma for a dot", "k1.n3,e1", "number of spirals: '.' expected after it"},
    {"edited spiral in words", "k1.n3.eone.w1", "spiral edited: 'eone' is not a whole number"},
    {"speed marked x", "k1.n3.e1.x1.0,25,4,-270,acw", "speed: 'x1' does not start with w"},
    {"minus alone", "k1.n3.e1.w-", "speed: 'w-' is not a whole number"},
    {"plus sign", "k1.n3.e1.w+1", "speed: 'w+1' is not a whole number"},
    {"no bands", "k1.n3.e1.w1", "speed: '.' expected after it"},
    {"empty start", "k1.n3.e1.w1.,25", "spiral 1 start: missing"},
    {"arms in words", "k1.n3.e1.w1.0,25,x,-270,acw", "spiral 1 arms: 'x' is not a whole number"},
    {"exponent", "k1.n3.e1.w1.0,25,4,-2e2,acw", "spiral 1 twist: '-2e2' is not a whole number"},
    {"space in a number", "k1.n3.e1.w1.0,25,4, 5,acw", "spiral 1 twist: ' 5' is not a whole number"},
    {"band cut short", "k1.n3.e1.w1.0,25,4,-270", "spiral 1 twist: ',' expected after it"},
    {"direction up", "k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,up", "spiral 2 direction: 'up' is neither cw nor acw"},
    {"direction in capitals", "k1.n3.e1.w1.0,25,4,-270,ACW", "spiral 1 direction: 'ACW' is neither cw nor acw"},
    {"two bands", "k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw", "spiral 2 direction: '.' expected after it"},
    {"a sixth band field", "k1.n3.e1.w1.0,25,4,-270,acw,1.25", "spiral 1 direction: '.' expected after it"},
    {"a dot at the end", "k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw.",
     "spiral 3 direction: nothing may follow it"},
    {"a fourth band", "k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw.0,1,1,1,cw",
     "spiral 3 direction: nothing may follow it"},
    {"a token too long", "k1.n3.e1.w1.0,25,4,-2700000000000000000000000,acw", "spiral 1 twist: too long"},
    {"a newline", "k1.n3\n.e1", "number of spirals: 'n3\n' is not a whole number"},
};

class SettingsMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(SettingsMalformed, NamesTheFieldAndLeavesTheSettings) {
    settingst s = Defaults();
    // Moves the settings off the defaults, so that a reader which falls back to the defaults on
    // failure is caught too.
    s.spir[0].arms = 9;
    const settingst before = s;
    char why[SETTINGSWHYLEN] = "";
    EXPECT_EQ(ReadSettings(GetParam().text, &s, why), 0);
    EXPECT_STREQ(why, GetParam().why);
    // Nothing may be stored before the whole text has passed. In "direction up" the first band is
    // good and has 4 arms; storing it early would overwrite the 9 set above.
    EXPECT_TRUE(Same(s, before));
}

// Works for any parameter struct with a C string called name. GoogleTest takes letters, digits and
// underscores in a case's name, so "sweeps -7 are 1" becomes "sweeps__7_are_1". Names must still
// differ after that, since duplicates are refused.
template <class T>
std::string CaseName(const ::testing::TestParamInfo<T>& info) {
    std::string name;
    // isalnum is undefined for negative values other than EOF, hence the cast.
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsRoundTrip, ::testing::ValuesIn(kRoundTrips), CaseName<RoundTrip>);
INSTANTIATE_TEST_SUITE_P(Cases, SettingsClamp, ::testing::ValuesIn(kClamps), CaseName<Clamp>);
INSTANTIATE_TEST_SUITE_P(Cases, SettingsMalformed, ::testing::ValuesIn(kMalformed), CaseName<Malformed>);

// The whole program in a child: the menu it first waits at after typing
// keys (-1 ends a command's number), started with the arguments given.
struct Menu {
    // The child's exit status, or -1 when it did not exit normally or the memory could not be
    // mapped.
    int status = -1;
    korvel::Pixels pixels{};
    // An array and not a std::string, whose heap buffer would exist in the child alone. Whatever
    // is added to Menu has to lie inside it for the same reason.
    char text[SETTINGSLEN]{};  // what it shared
};

Menu MenuAfter(const std::vector<const char*>& args, const std::vector<int>& keys) {
    // MAP_SHARED lets the parent see what the child writes; ordinary memory is copied on the first
    // write after the fork.
    void* mem = mmap(nullptr, sizeof(Menu), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return {};
    // Constructed before the fork, so a child that never reaches the menu leaves an empty text.
    auto* menu = new (mem) Menu;
    // Output still buffered here would be inherited by the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        korvel::headless::reset();
        std::size_t next = 0;
        // Each call types one command, up to the next -1, and returns so that the program can act
        // on it. The call that finds no keys left therefore sees the menu after the last command.
        // Keys("N|2|") takes three calls: N, 2, then the copy.
        korvel::headless::onIdle([&] {
            if (next == keys.size()) {
                menu->pixels = korvel::headless::screen().pixels();
                std::snprintf(menu->text, sizeof menu->text, "%s", korvel::sharedSettings().text.c_str());
                // Ends the child without running the exit handlers and static destructors it
                // inherited from the test program.
                _exit(0);
            }
            for (; next < keys.size() && keys[next] != -1; ++next) {
                // Negative numbers stand for extended keys: -60 is typed as extended code 60.
                if (keys[next] < 0) {
                    korvel::headless::typeExtended(-keys[next]);
                } else {
                    korvel::headless::typeKey(keys[next]);
                }
            }
            if (next < keys.size()) ++next;
        });
        std::vector<char*> argv{const_cast<char*>("korvel")};
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        // The 100 keeps a program that returns 0 from passing for one that reached its menu.
        _exit(korvel_main(static_cast<int>(argv.size()) - 1, argv.data()) + 100);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Copied out before the mapping goes.
    Menu got = *menu;
    got.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    munmap(mem, sizeof(Menu));
    return got;
}

// "N|2|" becomes 'N', -1, '2', -1. The cast keeps characters above 127 positive, as a negative
// number would be typed as an extended key.
std::vector<int> Keys(const char* typed) {
    std::vector<int> keys;
    for (const char* p = typed; *p; ++p) keys.push_back(*p == '|' ? -1 : static_cast<unsigned char>(*p));
    return keys;
}

struct Start {
    const char* name;
    std::vector<int> typed;  // at the menu of a start without options
    const char* text;
};

const Start kStarts[] = {
    {"defaults", {}, kDefaults},
    {"edits in every field",
     [] {
         std::vector<int> k = Keys("N|2|S30\r|P70\r|A13\r|T720\r|I|3|A1\r|");
         k.push_back(-60);  // F2: steps / sweep
         for (int c : Keys("7\r|")) k.push_back(c);
         return k;
     }(),
     "k1.n1.e3.t7.0,25,4,-270,acw.30,70,13,720,acw.60,100,1,-180,acw"},
};

class SettingsStart : public ::testing::TestWithParam<Start> {};

TEST_P(SettingsStart, TextOpensTheMenuTypingMakes) {
    const Menu typed = MenuAfter({}, GetParam().typed);
    // Without a menu there is no text or picture to compare with.
    ASSERT_EQ(typed.status, 0);
    EXPECT_STREQ(typed.text, GetParam().text);
    for (const char* option : {"-S", "--settings"}) {
        const Menu started = MenuAfter({option, GetParam().text}, {});
        ASSERT_EQ(started.status, 0) << option;
        EXPECT_STREQ(started.text, GetParam().text) << option;
        // EXPECT_TRUE around the comparison keeps a failure from printing whole pictures.
        EXPECT_TRUE(started.pixels == typed.pixels) << option << ": the menu differs from the typed one";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsStart, ::testing::ValuesIn(kStarts), CaseName<Start>);

// A plain TEST can share the name because the parameterised suite is registered as
// Cases/SettingsStart.
TEST(SettingsStart, BadTextEndsWithStatusTwoBeforeAnyWindow) {
    const Menu m = MenuAfter({"-S", "k1.n3.e1.w1.0,25,x"}, {});
    // Exactly 2 means the program ended the process itself: a 2 returned from korvel_main would
    // arrive as 102, and a menu reached as 0.
    EXPECT_EQ(m.status, 2);
}

}  // namespace

// Key codes, case folding and the framed line editor, driven by scripted
// keystrokes on the headless backend's virtual clock.
#include "ginput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "font.h"
#include "freshgraphics.h"
#include "graphics.h"
#include "headless.h"

namespace {

namespace headless = korvel::headless;
using headless::screen;
using korvel::Nanos;

// Drives the key reader, the case folding and the framed field editor with scripted keys, then
// compares the returned value, the pixels on the screen and the virtual clock with what each case
// lists. Keys are either typed before the call, fed one per tick by feed(), or typed at set times
// by runTimeline(), which also looks at the cursor on the way. The field calls block until the
// field ends, so the keys or the hook that supplies them must be in place first. Screen, keyboard
// and clock are shared by the whole process, so table-driven screen tests call openGraphics()
// again for each case.
constexpr int kFrame = 11;
constexpr int kText = 15;
// cursorProblem counts this colour over the whole screen, so a test that looks at the cursor must
// paint nothing else in 12.
constexpr int kCursor = 12;

// One keystroke. The flag has to travel with the code because the two ranges overlap: ext(83) is
// Del, which GetKey returns as -83, while ch(83) is the letter S.
struct Key {
    int code;
    bool ext;
};

Key ch(int c) { return {c, false}; }
Key ext(int scan) { return {scan, true}; }
const Key kF1 = ext(59), kF2 = ext(60), kUp = ext(72), kLeft = ext(75), kHome = ext(71), kDel = ext(83);

std::vector<Key> keys(const char* text) {
    std::vector<Key> k;
    // The cast keeps high bytes positive. Where char is signed, "\x86" would otherwise become key
    // -122 instead of 134. A script ends at its first zero byte, so key 0 can't be written this
    // way.
    for (const char* p = text; *p; ++p) k.push_back(ch(static_cast<unsigned char>(*p)));
    return k;
}

// Joins scripts in typing order, so that extended keys, which have no place in a string, can stand
// between two runs of characters.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A typed script for failure messages, control and high bytes as \xNN.
std::string escaped(const char* text) {
    std::ostringstream s;
    for (const char* p = text; *p; ++p) {
        // Without the unsigned step a high byte would be widened with its sign and print as
        // ffffff86 rather than 86.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 32 && c < 127)
            s << *p;
        else
            s << "\\x" << std::hex << int{c} << std::dec;
    }
    return s.str();
}

bool type(const Key& k) { return k.ext ? headless::typeExtended(k.code) : headless::typeKey(k.code); }

long ms(Nanos t) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count()); }

// Types one key per tick, so a script may be longer than the keyboard
// buffer. A script that never ends the field gets an Esc and a failure
// rather than a hang.
void feed(std::vector<Key> script) {
    // The hook outlives this function, as it runs during the field call that follows. It therefore
    // owns a copy of the script and its own index, and is mutable so that the index can advance.
    headless::onTick([script, i = std::size_t{0}](Nanos t) mutable {
        if (i < script.size()) {
            // One key goes in at each tick, whether or not the editor has a use for it, so a
            // script of n keys takes n ticks.
            type(script[i++]);
        } else if (ms(t) > 100000) {
            ADD_FAILURE() << "the field was still open after its script";
            type(ch(27));
        }
    });
}

int count(int colour) {
    int n = 0;
    for (auto p : screen().pixels()) n += p == colour;
    return n;
}

// Each font row is one byte with the leftmost pixel in the top bit: col 0 tests 0x80 and col 7
// tests 0x01.
bool glyphBit(unsigned char c, int row, int col) {
    return korvel::kFont8x8[c][static_cast<std::size_t>(row)] & (0x80 >> col);
}

// Empty when the cell at (x, y) shows exactly glyph c in colour on the
// background; c 0 stands for a blank (wiped) cell.
std::string cellProblem(int x, int y, unsigned char c, int size, int colour) {
    for (int py = 0; py < 8 * size; ++py) {
        for (int px = 0; px < 8 * size; ++px) {
            // Dividing by size maps a block of screen pixels to one font pixel: in double size,
            // rows 4 and 5 both show font row 2. Unlit pixels must be 0, so leftovers of an
            // earlier glyph in the cell are caught as well.
            const int want = c && glyphBit(c, py / size, px / size) ? colour : 0;
            const int got = screen().pixel(x + px, y + py);
            if (got != want) {
                std::ostringstream s;
                s << "cell at (" << x << "," << y << ") for char " << int{c} << ": pixel (" << x + px << "," << y + py
                  << ") is " << got << ", want " << want;
                // The first wrong pixel is enough; a misplaced glyph would otherwise fill the log.
                return s.str();
            }
        }
    }
    return "";
}

// Empty when the cursor is drawn exactly once, at cx, rows y to y + h - 1,
// or (cx < 0) when it is not on the screen at all.
std::string cursorProblem(int cx, int y, int h) {
    std::ostringstream s;
    const int n = count(kCursor);
    if (cx < 0) {
        if (n) s << n << " cursor pixels, want none";
        return s.str();
    }
    // The cursor is two pixels wide and as tall as a cell, 16 pixels in single size. The right
    // total, together with every expected pixel being lit below, proves that there is no second or
    // partly erased cursor elsewhere.
    if (n != 2 * h) s << n << " cursor pixels, want " << 2 * h << "; ";
    for (int py = y; py < y + h; ++py)
        for (int px = cx; px < cx + 2; ++px)
            if (screen().pixel(px, py) != kCursor) s << "(" << px << "," << py << ") not lit; ";
    return s.str();
}

using GInput = FreshGraphics;

// --- key codes and folding ---

TEST_F(GInput, GetKeyGivesCharactersAndMinusScanCodes) {
    struct Case {
        std::vector<Key> typed;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {{ch('a')}, {97}},
        {{kF1}, {-59}},
        {{kF2}, {-60}},
        {{kDel}, {-83}},
        {{kUp}, {-72}},
        {{ch(13), ch(27), ch(8)}, {13, 27, 8}},
        {{ch(173), ch(255), ch(0x86)}, {173, 255, 134}},  // not negative, 173 is not Del
        {{kF1, ch('a'), kDel, ch('b')}, {-59, 97, -83, 98}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headless::openGraphics(), grOk);
        for (const auto& k : c.typed) ASSERT_TRUE(type(k));
        for (int code : c.codes) EXPECT_EQ(GetKey(), code);
        EXPECT_FALSE(kbhit());
    }
}

TEST_F(GInput, GetKeyWaitsForAKey) {
    int idles = 0;
    // The idle hook runs when a read finds the buffer empty, and the key it types ends the wait.
    // One idle call means that GetKey blocked once and took that key at once.
    headless::onIdle([&] {
        ++idles;
        headless::typeExtended(60);
    });
    EXPECT_EQ(GetKey(), -60);
    EXPECT_EQ(idles, 1);
}

TEST_F(GInput, ReadKeyGivesZeroAtOnceWhenNothingWaits) {
    headless::onIdle([] {
        ADD_FAILURE() << "ReadKey waited for a key";
        // Should ReadKey wait after all, this key lets it return, so the test fails instead of
        // hanging.
        headless::typeKey(27);
    });
    EXPECT_EQ(ReadKey(), 0);
    // The clock has not moved, so ReadKey did not poll with a delay either.
    EXPECT_EQ(headless::now(), Nanos{0});
    type(kF1);
    type(ch('z'));
    EXPECT_EQ(ReadKey(), -59);  // both bytes of the extended key in one call
    EXPECT_EQ(ReadKey(), 'z');
    EXPECT_EQ(ReadKey(), 0);
}

TEST(Folding, StrToUcFoldsLettersAndThreeCodePageLetters) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"abc xyz", "ABC XYZ"},
        {"Mixed 09 Case!", "MIXED 09 CASE!"},
        {"`a{z@AZ[", "`A{Z@AZ["},                                  // the neighbours of a..z stay
        {"\x86\x84\x94", "\x8F\x8E\x99"},                          // a-ring, a-umlaut, o-umlaut
        {"\x8F\x8E\x99\x81\x82\xA4", "\x8F\x8E\x99\x81\x82\xA4"},  // capitals and other accents stay
        {"\xE1\xFA\xC1\xDA", "\xE1\xFA\xC1\xDA"},                  // high bytes whose low seven bits are letters
        {"sm\x94rg\x86s", "SM\x99RG\x8FS"},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        // The folding works in place, so it gets a writable copy rather than the literal.
        StrToUc(buf);
        EXPECT_STREQ(buf, c.out) << "from \"" << escaped(c.in) << "\"";
    }
}

TEST(Folding, IntToUcFoldsSignExtendedCodes) {
    // Accented letters fold in their sign-extended form: 0x86 held as -122 becomes -113, which is
    // 0x8F. The same byte held as 134 stays, and so does 'a' + 256, so the whole int has to be
    // compared and not its low byte.
    const int cases[][2] = {
        {'a', 'A'},   {'m', 'M'}, {'z', 'Z'}, {'`', '`'},   {'{', '{'},
        {'A', 'A'},   {'5', '5'}, {0, 0},     {-122, -113}, {-124, -114},
        {-108, -103},                          // 0x86, 0x84, 0x94 sign-extended
        {134, 134},   {132, 132}, {148, 148},  // the same bytes held positive stay
        {-113, -113}, {-31, -31}, {225, 225}, {-59, -59},   {'a' + 256, 'a' + 256},
    };
    for (const auto& c : cases) {
        int k = c[0];
        IntToUc(&k);
        EXPECT_EQ(k, c[1]) << "from " << c[0];
    }
}

// --- the line editor ---

TEST_F(GInput, FrameSurroundsTheClearedField) {
    struct Case {
        int x, y, size, maxlen;
    };
    const Case cases[] = {{100, 50, 1, 5}, {300, 400, 1, 6}, {20, 30, 2, 3}, {100, 50, 1, 0}, {200, 100, 2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(headless::openGraphics(), grOk);
        settextstyle(0, 0, c.size);
        const int w = 8 * c.size, h = 8 * c.size;
        const int right = c.x + w * c.maxlen + 2, bottom = c.y + h + 3;
        // Paint round the field, to see what is framed, cleared and left.
        setfillstyle(1, 5);
        bar(c.x - 10, c.y - 10, right + 10, bottom + 10);
        setcolor(3);
        type(ch(13));
        char buf[8] = "zz";
        GetStringXY(c.x, c.y, buf, c.maxlen);
        EXPECT_STREQ(buf, "");
        int wrong = 0;
        for (int py = c.y - 10; py <= bottom + 10; ++py) {
            for (int px = c.x - 10; px <= right + 10; ++px) {
                const bool border = (px >= c.x - 4 && px <= right && (py == c.y - 4 || py == bottom)) ||
                                    (py >= c.y - 4 && py <= bottom && (px == c.x - 4 || px == right));
                const bool cleared = px >= c.x && px <= c.x + c.maxlen * w && py >= c.y && py <= c.y + h;
                const int want = border ? kFrame : cleared ? 0 : 5;
                if (screen().pixel(px, py) != want && ++wrong <= 3)
                    ADD_FAILURE() << "field at (" << c.x << "," << c.y << ") size " << c.size << " maxlen " << c.maxlen
                                  << ": pixel (" << px << "," << py << ") is " << screen().pixel(px, py) << ", want "
                                  << want;
            }
        }
        EXPECT_EQ(count(kFrame), 2 * (right - (c.x - 4)) + 2 * (bottom - (c.y - 4)));
        EXPECT_EQ(screen().colour(), kText);
        EXPECT_EQ(headless::now(), Nanos{0});  // Enter was waiting: no blinking at all
    }
}

TEST_F(GInput, NegativeMaxlenDrawsReadsAndWritesNothing) {
    for (int maxlen : {-1, -7}) {
        for (bool def : {false, true}) {
            EXPECT_EQ(headless::openGraphics(), grOk);
            type(ch('a'));
            char buf[4] = {'\x5A', '\x5A', '\x5A', '\x5A'};
            if (def)
                GetStringDefXY(100, 100, buf, maxlen);
            else
                GetStringXY(100, 100, buf, maxlen);
            for (char b : buf) EXPECT_EQ(b, '\x5A') << "maxlen " << maxlen;
            EXPECT_EQ(count(0), 640 * 480);
            EXPECT_TRUE(kbhit());
            EXPECT_EQ(headless::now(), Nanos{0});
        }
    }
}

// One editing session. The returned text and the text on the screen are listed apart because they
// can differ: Esc empties the buffer but leaves the glyphs standing. The keys must end with Enter
// or Esc, or feed() reports the field as still open.
struct Script {
    const char* what;
    int size;
    int maxlen;
    const char* initial;  // nullptr: GetStringXY, else GetStringDefXY from this text
    std::vector<Key> typed;
    const char* result;
    const char* shown;  // what the field shows when the call returns
};

// In "ab\bc\r" the Backspace takes the b away and c lands in the same cell, so the result is "ac"
// and the second cell may hold no pixel of the b. Keys that are refused or don't fit leave both
// text and screen as they were.
const Script kScripts[] = {
    {"typed text", 1, 8, nullptr, keys("abc\r"), "abc", "abc"},
    {"Enter on an empty field", 1, 8, nullptr, keys("\r"), "", ""},
    {"Esc empties the text and leaves it shown", 1, 8, nullptr, keys("abc\x1b"), "", "abc"},
    {"Backspace wipes the last cell", 1, 8, nullptr, keys("abc\b\r"), "ab", "ab"},
    {"Del deletes before the cursor too", 1, 8, nullptr, keys("abc") + std::vector<Key>{kDel} + keys("\r"), "ab", "ab"},
    {"a retyped cell shows only the new glyph", 1, 8, nullptr, keys("ab\bc\r"), "ac", "ac"},
    {"deleting everything", 1, 8, nullptr, keys("ab\b") + std::vector<Key>{kDel, kDel} + keys("\b\r"), "", ""},
    {"Backspace and Del on an empty field", 1, 8, nullptr, std::vector<Key>{ch(8), kDel} + keys("x\r"), "x", "x"},
    {"'#' is refused", 1, 8, nullptr, keys("a#b##\r"), "ab", "ab"},
    {"extended keys and control characters are ignored", 1, 8, nullptr,
     std::vector<Key>{kF1, kUp, kLeft, kHome, ch(1), ch(9), ch(10), ch(31), kF2} + keys("a\r"), "a", "a"},
    {"127 to 255 are characters; 173 is not Del", 1, 8, nullptr,
     std::vector<Key>{ch(0x7F), ch(0x80), ch(0x86), ch(173), ch(0xFF)} + keys("\r"), "\x7F\x80\x86\xAD\xFF",
     "\x7F\x80\x86\xAD\xFF"},
    {"typing past maxlen is ignored", 1, 3, nullptr, keys("abcdef\r"), "abc", "abc"},
    {"room again after Backspace", 1, 3, nullptr, keys("abcd\bxy\r"), "abx", "abx"},
    {"maxlen 0 takes nothing", 1, 0, nullptr, keys("ab\b\r"), "", ""},
    {"maxlen 0 and Esc", 1, 0, nullptr, keys("\x1b"), "", ""},
    {"double-size cells", 2, 4, nullptr, keys("ab\bcd\r"), "acd", "acd"},
    {"edits the text given", 1, 8, "hello", keys("!\r"), "hello!", "hello!"},
    {"Backspace into the text given", 1, 8, "hey", keys("\b\by\r"), "hy", "hy"},
    {"Esc empties the text given", 1, 8, "hello", keys("\x1b"), "", "hello"},
    {"a longer text is cut to maxlen", 1, 3, "abcdefgh", keys("z\r"), "abc", "abc"},
    {"maxlen 0 with a text given", 1, 0, "abc", keys("\r"), "", ""},
};

TEST_F(GInput, ScriptsGiveTheirTextAndScreen) {
    const int x = 100, y = 60;
    for (const auto& s : kScripts) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(headless::openGraphics(), grOk);
        settextstyle(0, 0, s.size);
        setcolor(3);
        char buf[32] = "not empty";
        if (s.initial) std::snprintf(buf, sizeof buf, "%s", s.initial);
        feed(s.typed);
        if (s.initial)
            GetStringDefXY(x, y, buf, s.maxlen);
        else
            GetStringXY(x, y, buf, s.maxlen);
        EXPECT_STREQ(buf, s.result);
        const int w = 8 * s.size;
        const std::size_t shown = std::strlen(s.shown);
        for (int i = 0; i < s.maxlen; ++i) {
            const unsigned char c = i < static_cast<int>(shown) ? static_cast<unsigned char>(s.shown[i]) : 0;
            EXPECT_EQ(cellProblem(x + i * w, y, c, s.size, kText), "");
        }
        EXPECT_EQ(cursorProblem(-1, y, 8 * s.size), "");
        EXPECT_EQ(screen().colour(), kText);
    }
}

TEST_F(GInput, NothingIsWrittenPastTheBuffer) {
    // Far more keys than fit, with deletions and high characters between.
    std::vector<Key> flood;
    flood.reserve(30);
    for (int i = 0; i < 30; ++i) flood.push_back(ch(i % 3 ? 'a' + i % 26 : 0xE0 + i));
    flood = flood + keys("\b\b") + std::vector<Key>{kDel} + keys("0123456789012345678901234\r");
    struct Case {
        int maxlen;
        bool def;  // start from a text filling the whole buffer, unterminated
    };
    const Case cases[] = {{0, false}, {1, false}, {6, false}, {19, false}, {0, true}, {1, true}, {6, true}, {19, true}};
    constexpr int kGuard = 8;
    for (const auto& c : cases) {
        EXPECT_EQ(headless::openGraphics(), grOk);
        std::vector<char> mem(2 * kGuard + 1 + static_cast<std::size_t>(c.maxlen), '\x5A');
        char* str = mem.data() + kGuard;
        if (c.def) std::memset(str, 'q', static_cast<std::size_t>(c.maxlen) + 1);
        feed(flood);
        if (c.def)
            GetStringDefXY(50, 50, str, c.maxlen);
        else
            GetStringXY(50, 50, str, c.maxlen);
        for (int i = 0; i < kGuard; ++i) {
            EXPECT_EQ(mem[static_cast<std::size_t>(i)], '\x5A') << "maxlen " << c.maxlen << ": byte " << i - kGuard;
            EXPECT_EQ(mem[static_cast<std::size_t>(kGuard + c.maxlen + 1 + i)], '\x5A')
                << "maxlen " << c.maxlen << ": byte " << c.maxlen + 1 + i;
        }
        EXPECT_EQ(std::strlen(str), static_cast<std::size_t>(c.maxlen)) << "maxlen " << c.maxlen;
    }
}

// What the test does when the clock reaches a time: type a key, or look at
// where the cursor is (cx < 0: nowhere).
struct Event {
    long at;  // ms since the call
    bool look;
    Key key;
    int cx;
};

Event press(long at, Key k) { return {at, false, k, 0}; }
Event cursorAt(long at, int cx) { return {at, true, {}, cx}; }
Event noCursor(long at) { return {at, true, {}, -1}; }

// Runs one field of five characters against a list of timed events, and expects it to end in the
// very tick that types the last key. Event times must be multiples of the 10 ms tick, since a time
// between two ticks is never met. Events with the same time are handled in list order.
void runTimeline(int x, int y, int size, const std::vector<Event>& events, long endsAt, const char* result) {
    const int h = 8 * size;
    std::vector<std::string> problems;
    long looks = 0;
    // The hook refers to this function's own variables, so it serves the ticks of the call below
    // and none after this function returns.
    headless::onTick([&](Nanos t) {
        for (const auto& e : events) {
            if (e.at != ms(t)) continue;
            if (!e.look) {
                type(e.key);
                continue;
            }
            ++looks;
            const std::string p = cursorProblem(e.cx, y, h);
            if (!p.empty()) problems.push_back("at " + std::to_string(e.at) + " ms: " + p);
        }
        if (ms(t) > endsAt + 1000) type(ch(27));  // never hang on a broken editor
    });
    char buf[8];
    GetStringXY(x, y, buf, 5);
    for (const auto& p : problems) ADD_FAILURE() << p;
    long want = 0;
    for (const auto& e : events) want += e.look;
    // Without this count, a look planned for a time the clock never reached would pass unnoticed.
    EXPECT_EQ(looks, want);
    EXPECT_STREQ(buf, result);
    EXPECT_EQ(ms(headless::now()), endsAt);
    EXPECT_EQ(cursorProblem(-1, y, h), "");
}

// The hook runs after each 10 ms delay and before the editor looks at the
// tick, so it sees the cursor as the previous tick left it.
TEST_F(GInput, CursorBlinksThirtyTicksOnThirtyOffAndRestartsAfterEveryKey) {
    // The tick at 10 ms draws the cursor after the hook has run, so it is seen from 20 to 310,
    // thirty ticks, and is gone from 320 to 610. A key taken at 700 hides it, and the next tick
    // draws it in the new place with a full period ahead: x 108 is seen from 720 to 1010.
    runTimeline(100, 50, 1,
                {
                    noCursor(10),         cursorAt(20, 100),    cursorAt(310, 100),
                    noCursor(320),        noCursor(610),        cursorAt(620, 100),
                    cursorAt(690, 100),   press(700, ch('a')),  // while shown: hidden before the key is taken
                    noCursor(710),        cursorAt(720, 108),   cursorAt(1010, 108),
                    noCursor(1020),       press(1100, kF1),  // ignored, but the blink starts again, shown
                    noCursor(1110),       cursorAt(1120, 108),  cursorAt(1410, 108),
                    noCursor(1420),       press(1500, ch(8)),   noCursor(1510),
                    cursorAt(1520, 100),  press(1600, ch('b')), cursorAt(1620, 108),
                    press(1630, ch('#')), noCursor(1640),       cursorAt(1650, 108),  // refused '#' restarts it too
                    press(1700, ch(13)),
                },
                1700, "b");
}

TEST_F(GInput, CursorFollowsTheCellSize) {
    // The editor takes its cell from the text style in force: in double size one character moves
    // the cursor 16 pixels, from 40 to 56, and it is 16 rows tall.
    settextstyle(0, 0, 2);
    runTimeline(40, 40, 2,
                {cursorAt(20, 40), press(100, ch('x')), noCursor(110), cursorAt(120, 56), press(200, ch(13))}, 200,
                "x");
}

TEST_F(GInput, CursorSparesTheTypedGlyphs) {
    // The cursor sits right of the text: drawing and hiding it never
    // touches a glyph.
    runTimeline(100, 50, 1,
                {press(10, ch('W')), press(20, ch('W')), cursorAt(40, 116), noCursor(340), press(400, ch(13))}, 400,
                "WW");
    // By now the cursor has been drawn and hidden in front of both letters, once by the blink at
    // 340 ms, so any glyph pixel it had wiped would be missing here.
    EXPECT_EQ(cellProblem(100, 50, 'W', 1, kText), "");
    EXPECT_EQ(cellProblem(108, 50, 'W', 1, kText), "");
}

// --- the numeric fields ---

TEST_F(GInput, GetIntXYReadsAsAtolAndSaturates) {
    struct Case {
        const char* typed;
        short before;
        short after;
    };
    const Case cases[] = {
        {"\r", 123, 123},        {"45\x1b", 123, 123},    {"99\b\b\r", 5, 5},     {"70000\r", 0, 32767},
        {"12ab\r", 0, 12},       {"-5\r", 0, -5},         {"ab\r", 99, 0},        {"32767\r", 0, 32767},
        {"32768\r", 0, 32767},   {"65535\r", 0, 32767},   {"65536\r", 7, 32767},  {"-32769\r", 0, -32768},
        {"1234567\r", 0, 32767},  // six characters fit: 123456
        {" 7\r", 0, 7},          {"+8\r", 0, 8},          {"1#2\r", 0, 12},       {"-\r", 9, 0},
        {"-32768\r", 0, -32768}, {"-99999\r", 0, -32768}, {"999999\r", 0, 32767}, {"99999a\r", 0, 32767},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headless::openGraphics(), grOk);
        feed(keys(c.typed));
        short v = c.before;
        GetIntXY(300, 400, &v);
        EXPECT_EQ(v, c.after) << "typed \"" << escaped(c.typed) << "\"";
    }
}

TEST_F(GInput, GetIntXYFieldIsSixCellsWide) {
    type(ch(13));
    short v = 1;
    GetIntXY(300, 400, &v);
    // The right edge of the frame is at 300 + 48 + 2 = 350 and the next pixel is background, so
    // the field is exactly six cells wide.
    EXPECT_EQ(screen().pixel(300 + 6 * 8 + 2, 396), kFrame);
    EXPECT_EQ(screen().pixel(300 + 6 * 8 + 3, 396), 0);
}

TEST_F(GInput, GetLDoubleXYReadsDecimalsInExtendedPrecision) {
    struct Case {
        const char* typed;
        long double before;
        long double after;
    };
    const Case cases[] = {
        {"3.25\r", 0, 3.25L},
        {"\r", 7.5L, 7.5L},
        {"1.5\x1b", 7.5L, 7.5L},
        {"0.1\r", 0, 0.1L},        // not the double nearest 0.1
        {"1e4000\r", 0, 1e4000L},  // beyond the range of a double
        {"-2.5e-3x\r", 0, -2.5e-3L},
        {"1e\r", 0, 1.0L},
        {"5.\r", 0, 5.0L},
        {".5\r", 0, 0.5L},
        {" +4\r", 0, 4.0L},
        {"abc\r", 9, 0},
        {"0x10\r", 9, 0},  // decimal only
        {"inf\r", 9, 0},
        {"nan\r", 9, 0},
        {"1234567890123456789012\r", 0, 1234567890123456789.0L},  // 19 characters fit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headless::openGraphics(), grOk);
        feed(keys(c.typed));
        long double v = c.before;
        GetLDoubleXY(10, 10, &v);
        EXPECT_EQ(v, c.after) << "typed \"" << escaped(c.typed) << "\"";
    }
    EXPECT_NE(0.1L, static_cast<long double>(0.1));
}

}  // namespace

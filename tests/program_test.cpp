// The whole program on the headless backend: the real main loop, driven by
// scripted keys in a child process (the program ends by exiting), with the
// screen captured whenever a key is handed over.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry.h"
#include "font.h"
#include "graphics.h"
#include "headless.h"
#include "keyscript.h"

namespace {

using korvel::headless::screen;

using namespace keyscript;

// Lives in memory shared by two processes, so the members must hold their data in place; a pointer
// into the child's heap would mean nothing to the parent.
struct Shot {
    korvel::Pixels pixels;
    korvel::Palette palette;
    When when;
    bool turning;  // the run said it turns
};

constexpr int kMaxShots = 48;

// Laid over zeroed pages from mmap. After the fork only the child writes it, and the parent reads
// it once the child has ended, so no lock is needed.
struct Shared {
    int shots;
    Shot shot[kMaxShots];
    char out[256];
};

struct Outcome {
    int status = -1;          // exit status, or -1 when the program did not exit normally
    std::vector<Shot> shots;  // the screen just before each scripted key
    std::string out;          // what it printed
};

// Forks a child that runs the program on the scripted keys, and returns copies of its printed text
// and its shots. The fork keeps the program's exit and global state away from the test process.
// There is no time limit, so a script has to bring the program to its end.
Outcome RunProgram(std::vector<Key> script, bool displayMissing = false) {
    // MAP_SHARED is what lets the parent see the child's shots; private pages would be copied on
    // the child's first write.
    void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return {};
    auto* shared = static_cast<Shared*>(mem);
    shared->shots = 0;
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    // Output still buffered here would be copied into the child by fork and could be flushed into
    // the pipe, ending up in out.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        dup2(pipefd[1], STDOUT_FILENO);
        korvel::headless::reset();
        korvel::headless::setDisplayMissing(displayMissing);
        std::size_t next = 0;
        // Hands over at most the one key at the head of the script, and only at the kind of moment
        // it asks for. A Tick key at the head therefore holds back the Menu keys behind it, which
        // keeps the order.
        auto deliver = [&](When when) {
            if (next >= script.size() || script[next].when != when) return;
            // Captured before the key is typed, so a shot shows the screen that the key answers,
            // not its effect. Past kMaxShots keys are still typed but no longer captured.
            if (shared->shots < kMaxShots) {
                Shot& s = shared->shot[shared->shots++];
                s.pixels = screen().pixels();
                s.palette = screen().palette();
                s.when = when;
                s.turning = korvel::headless::turning();
            }
            const Key& k = script[next++];
            if (k.ext) {
                korvel::headless::typeExtended(k.code);
            } else {
                korvel::headless::typeKey(k.code);
            }
        };
        korvel::headless::onIdle([&] { deliver(When::Menu); });
        korvel::headless::onTick([&](korvel::Nanos) { deliver(When::Tick); });
        RunMain();
        // By returning, the child would carry on as a second copy of the test program. 99 differs
        // from the 0 and 1 the tests expect.
        _exit(99);  // the program only ends by exiting
    }
    // While the parent holds a write end of its own, read would never see the end of the output.
    close(pipefd[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int wstatus = 0;
    // Comes after the read loop: a child that filled the pipe would otherwise block in its write
    // while the parent waited for it.
    waitpid(pid, &wstatus, 0);
    Outcome run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.shots.assign(shared->shot, shared->shot + shared->shots);
    run.out = out;
    munmap(mem, sizeof(Shared));
    return run;
}

int Pixel(const Shot& s, int x, int y) {
    // Rows of 640, top to bottom: (2, 1) is entry 642. Nothing checks the range, so callers stay
    // inside 640 by 480.
    return s.pixels[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
}

// The character drawn in the cell at (x, y) at the given size, or -1 when
// the cell matches no glyph; blank cells read as ' '. colour gets the colour
// of its pixels.
int CellChar(const Shot& s, int x, int y, int size, int* colour) {
    *colour = 0;
    for (int c = 0; c < 256; ++c) {
        // Both codes are blank in code page 437. Code 0 would match an empty cell before the space
        // at 32 is tried, and empty cells would read as zero characters.
        if (c == 0 || c == 255) continue;
        bool match = true;
        int col = 0;
        for (int r = 0; r < 8 * size && match; ++r) {
            for (int q = 0; q < 8 * size && match; ++q) {
                // Each font byte is a row with its leftmost pixel in the top bit. At size 2, q = 5
                // falls in glyph column 2 and tests 0x20.
                const bool on = korvel::kFont8x8[static_cast<std::size_t>(c)][static_cast<std::size_t>(r / size)] &
                                (0x80 >> (q / size));
                const int p = Pixel(s, x + q, y + r);
                if (on != (p != 0))
                    match = false;
                else if (on) {
                    // col is 0 until the first set pixel; after that, one of another colour rules
                    // the glyph out, so a two-coloured cell reads as no character.
                    if (col && col != p) match = false;
                    col = p;
                }
            }
        }
        if (match) {
            *colour = col;
            return c;
        }
    }
    return -1;
}

// Reads n cells of text and their colours ('.' for blank cells' colour).
std::string Text(const Shot& s, int x, int y, int n, std::string* colours = nullptr, int size = 1) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        int colour;
        const int c = CellChar(s, x + i * 8 * size, y, size, &colour);
        text += c < 0 ? '?' : static_cast<char>(c);
        // Appends, so the string passed in should start empty. Colour 11 becomes 'B', and a cell
        // without a match adds '0'.
        if (colours) *colours += c == ' ' ? '.' : "0123456789ABCDEF"[colour];
    }
    return text;
}

// A setting's value in the menu: the cells after its label, up to a blank.
std::string Value(const Shot& s, int x, int y) {
    // Seven cells hold the longest number, -32768, and the blank after it; "25 %" is cut to "25".
    std::string t = Text(s, x, y, 7);
    return t.substr(0, t.find(' '));
}

// Value positions: the global settings at x 256, the band columns 96 cells
// right of the column's left edge.
std::string Sweeps(const Shot& s) { return Value(s, 256, 49); }
std::string Steps(const Shot& s) { return Value(s, 256, 65); }
std::string Count(const Shot& s) { return Value(s, 256, 81); }
std::string Band(const Shot& s) { return Value(s, 256, 105); }
std::string Field(const Shot& s, int band, int line) { return Value(s, band * 192 + 64 + 96, 152 + 16 * line); }

TEST(Program, DefaultMenuScreen) {
    const Outcome run = RunProgram({Menu('q')});
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.shots.size(), 1u);
    const Shot& m = run.shots[0];

    struct Line {
        int x, y, size;
        const char* text;
        const char* colours;  // per cell, '.' for blank cells
    };
    const Line lines[] = {
        {192, 1, 2, "*** KORVEL ***", "999.BBBBBB.999"},
        {96, 49, 1, "F1 sweeps / step  : 1  (screen sweeps)", "EE.222222.2.2222..2.3..2222222.2222222"},
        {96, 65, 1, "F2 steps / sweep  : 1  (steps)", "EE.22222.2.22222..2.3..2222222"},
        {96, 81, 1, "Number of spirals : 3", "E22222.22.2222222.2.3"},
        {96, 105, 1, "1,2,3 Edit spiral : 1", "E2E2E.2222.222222.2.3"},
        {96, 264, 1, "Run", "E22"},
        {96, 280, 1, "Quit", "E222"},
        {64, 152, 1, "Start     : 0 %", "E2222.....2.3.3"},
        {64, 168, 1, "StoP      : 25 %", "222E......2.33.3"},
        {64, 184, 1, "Arms      : 4", "E222......2.3"},
        {64, 200, 1, "Twist     : -270 \xF8", "E2222.....2.3333.3"},
        {64, 216, 1, "DIrection : ACW", "2E2222222.2.333"},
        {256, 152, 1, "Start     : 25 %", "77777.....7.77.7"},
        {256, 216, 1, "DIrection : CW", "777777777.7.77"},
        {448, 168, 1, "StoP      : 100 %", "7777......7.777.7"},
        {448, 216, 1, "DIrection : ACW", "777777777.7.777"},
    };
    for (const Line& l : lines) {
        std::string colours;
        const int n = static_cast<int>(std::strlen(l.text));
        // This call also fills colours, so it has to come before the next check.
        EXPECT_EQ(Text(m, l.x, l.y, n, &colours, l.size), l.text) << "at " << l.x << "," << l.y;
        EXPECT_EQ(colours, l.colours) << l.text;
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.palette[static_cast<std::size_t>(i)], korvel::kDefaultPalette[static_cast<std::size_t>(i)]);
}

struct Command {
    const char* name;
    std::vector<Key> keys;
    // What the menu shows afterwards: sweeps, steps, count, band; then the
    // edited band's start, stop, arms, twist and direction.
    const char* sweeps;
    const char* steps;
    const char* count;
    const char* band;
    // May stop short of five; an empty string leaves that field unchecked.
    std::vector<std::string> fields;
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

class CommandTest : public ::testing::TestWithParam<Command> {};

TEST_P(CommandTest, MenuShowsTheClampedSettings) {
    const Command& c = GetParam();
    std::vector<Key> script = c.keys;
    // A shot is taken before its key is typed, so this last 'q' both ends the program and captures
    // the menu after all the edits.
    script.push_back(Menu('q'));
    const Outcome run = RunProgram(script);
    ASSERT_EQ(run.status, 0);
    ASSERT_FALSE(run.shots.empty());
    const Shot& m = run.shots.back();
    ASSERT_EQ(m.when, When::Menu);
    EXPECT_EQ(Sweeps(m), c.sweeps);
    EXPECT_EQ(Steps(m), c.steps);
    EXPECT_EQ(Count(m), c.count);
    EXPECT_EQ(Band(m), c.band);
    const int band = c.band[0] - '1';
    for (std::size_t line = 0; line < c.fields.size(); ++line) {
        if (c.fields[line].empty()) continue;
        EXPECT_EQ(Field(m, band, static_cast<int>(line)), c.fields[line]) << "line " << line;
    }
}

// F1 and F2 exclude each other: a positive value in one, held to 99, sets the other to 0, and zero
// or less brings both to 1. Arms are held to 1 to 1500, start and stop to 0 to 32767, twist to
// -32768 to 32767. Typed 40000 arms have to give 1500; cut to 16 bits they would be -25536 and end
// up as 1. N takes the count from 3 to 1, 2 and back to 3.
const Command kCommands[] = {
    {"defaults", {}, "1", "1", "3", "1", {"0", "25", "4", "-270", "ACW"}},
    {"f1Five", Edit(F1, "5"), "5", "0", "3", "1", {}},
    {"f1FiveThenF2Three", Join({Edit(F1, "5"), Edit(F2, "3")}), "0", "3", "3", "1", {}},
    {"f1EmptyWhileSweepsZero", Join({Edit(F2, "3"), Edit(F1, "")}), "1", "1", "3", "1", {}},
    {"f1TooLarge", Edit(F1, "150"), "99", "0", "3", "1", {}},
    {"f1Zero", Edit(F1, "0"), "1", "1", "3", "1", {}},
    {"f1Negative", Edit(F1, "-3"), "1", "1", "3", "1", {}},
    {"f2Zero", Edit(F2, "0"), "1", "1", "3", "1", {}},
    {"f2TooLarge", Edit(F2, "777"), "0", "99", "3", "1", {}},
    {"box197ActsAsF1", Edit(Menu(197), "4"), "4", "0", "3", "1", {}},
    {"box196ActsAsF2", Edit(Menu(196), "2"), "0", "2", "3", "1", {}},
    {"armsZero", Edit(Menu('A'), "0"), "1", "1", "3", "1", {"", "", "1"}},
    {"armsNegative", Edit(Menu('a'), "-5"), "1", "1", "3", "1", {"", "", "1"}},
    {"armsTooMany", Edit(Menu('A'), "2000"), "1", "1", "3", "1", {"", "", "1500"}},
    {"armsSaturatedHigh", Edit(Menu('A'), "70000"), "1", "1", "3", "1", {"", "", "1500"}},
    {"armsAboveTheFieldsRange", Edit(Menu('A'), "40000"), "1", "1", "3", "1", {"", "", "1500"}},
    {"armsSaturatedLow", Edit(Menu('A'), "-99999"), "1", "1", "3", "1", {"", "", "1"}},
    {"f1SaturatedHigh", Edit(F1, "99999"), "99", "0", "3", "1", {}},
    {"f2SaturatedLow", Edit(F2, "-70000"), "1", "1", "3", "1", {}},
    {"startNegative", Edit(Menu('S'), "-7"), "1", "1", "3", "1", {"0"}},
    {"startAboveHundred", Edit(Menu('s'), "150"), "1", "1", "3", "1", {"150"}},
    {"startSaturatedLow", Edit(Menu('S'), "-99999"), "1", "1", "3", "1", {"0"}},
    {"startSaturatedHigh", Edit(Menu('S'), "40000"), "1", "1", "3", "1", {"32767"}},
    {"stopSaturatedHigh", Edit(Menu('P'), "70000"), "1", "1", "3", "1", {"", "32767"}},
    {"stopNegative", Edit(Menu('P'), "-1"), "1", "1", "3", "1", {"", "0"}},
    {"twistAsTyped", Edit(Menu('T'), "-32768"), "1", "1", "3", "1", {"", "", "", "-32768"}},
    {"twistSaturatedHigh", Edit(Menu('t'), "99999"), "1", "1", "3", "1", {"", "", "", "32767"}},
    {"twistSaturatedLow", Edit(Menu('T'), "-99999"), "1", "1", "3", "1", {"", "", "", "-32768"}},
    {"twistJustAbove", Edit(Menu('T'), "32768"), "1", "1", "3", "1", {"", "", "", "32767"}},
    {"escapeKeepsTheValue", Join({{Menu('S')}, Typed("12"), {Tick(27)}}), "1", "1", "3", "1", {"0"}},
    {"direction", {Menu('i')}, "1", "1", "3", "1", {"", "", "", "", "CW"}},
    {"directionTwice", {Menu('I'), Menu('I')}, "1", "1", "3", "1", {"", "", "", "", "ACW"}},
    {"countOnce", {Menu('N')}, "1", "1", "1", "1", {}},
    {"countTwice", {Menu('n'), Menu('N')}, "1", "1", "2", "1", {}},
    {"countThrice", {Menu('N'), Menu('n'), Menu('N')}, "1", "1", "3", "1", {}},
    {"band2", {Menu('2')}, "1", "1", "3", "2", {"25", "60", "6", "-180", "CW"}},
    {"band3WhileOneDrawn",
     Join({{Menu('N'), Menu('3')}, Edit(Menu('A'), "9")}),
     "1",
     "1",
     "1",
     "3",
     {"60", "100", "9"}},
    {"otherKeysRedraw",
     {Menu('x'), Menu(' '), MenuExt(72), Menu(27)},
     "1",
     "1",
     "3",
     "1",
     {"0", "25", "4", "-270", "ACW"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, CommandTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// The spiral is on the screen: band pixels fill the disc and the palette
// shows seven lit and seven dark indices.
bool ShowsSpiral(const Shot& s) {
    long drawn = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 80; x < 560; ++x) {
            if (std::hypot(x - 320, y - 240) < 230 && Pixel(s, x, y) != 0) ++drawn;
        }
    }
    int lit = 0;
    // While the spiral turns, these entries hold only 0 and 63, half of them each, so any other
    // value settles the answer.
    for (int i = 1; i <= 14; ++i) {
        const int v = static_cast<std::uint8_t>(s.palette[static_cast<std::size_t>(i)]);
        if (v != 0 && v != 63) return false;
        lit += v == 63;
    }
    // 8000 is low enough for a run with one band: that fills at most a disc of radius 60, about
    // 11300 pixels.
    return drawn > 8000 && lit == 7;
}

bool ShowsMenu(const Shot& s) { return Text(s, 96, 264, 3) == "Run" && s.palette == korvel::kDefaultPalette; }

// The key that ends a run is not thrown away: 'n' typed on the spiral ends it and takes the count
// from 3 to 1 in the menu that follows.
TEST(Program, RunDrawsTheSpiralAndTheEndingKeyIsTheNextCommand) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::vector<bool> spiral;  // per shot: spiral (true) or menu (false)
        const char* count;         // the count the last menu shows, if any
    };
    const Case cases[] = {
        {"anyKeyBackToMenu", {Menu('r'), Tick(' '), Menu('q')}, {false, true, false}, "3"},
        // The menu flashes up for a refresh between the two runs.
        {"rRestarts", {Menu('R'), Tick('R'), Pause(), Tick(' '), Menu('Q')}, {false, true, false, true, false}, "3"},
        {"qQuits", {Menu('r'), Tick('q')}, {false, true}, nullptr},
        {"nChangesTheCount", {Menu('r'), Tick('n'), Menu('q')}, {false, true, false}, "1"},
        {"oneBand", {Menu('n'), Menu('r'), Tick(' '), Menu('q')}, {false, false, true, false}, "1"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunProgram(c.keys);
        EXPECT_EQ(run.status, 0) << c.name;
        ASSERT_EQ(run.shots.size(), c.spiral.size()) << c.name;
        for (std::size_t i = 0; i < c.spiral.size(); ++i) {
            const bool ok = c.spiral[i] ? ShowsSpiral(run.shots[i]) : ShowsMenu(run.shots[i]);
            EXPECT_TRUE(ok) << c.name << " shot " << i
                            << (c.spiral[i] ? " should show the spiral" : " should show the menu");
            // The desktop's screensaver is held off while the spiral turns, and only then.
            EXPECT_EQ(run.shots[i].turning, c.spiral[i]) << c.name << " shot " << i;
        }
        if (c.count) {
            EXPECT_EQ(Count(run.shots.back()), c.count) << c.name;
        }
    }
}

// A number field is no run: the screensaver comes as it would.
TEST(Program, NoRunTurnsInANumberField) {
    const Outcome run = RunProgram(Join({{Menu('R'), Tick(' ')}, Edit(F1, "5"), {Menu('Q')}}));
    ASSERT_EQ(run.shots.size(), 6u);
    // Shots 3 and 4 come from inside the field, just before '5' and Enter. Those keys arrive on
    // ticks, as the spiral's key does, so a tick alone does not mean a run.
    const bool turning[] = {false, true, false, false, false, false};
    for (std::size_t i = 0; i < run.shots.size(); ++i) EXPECT_EQ(run.shots[i].turning, turning[i]) << "shot " << i;
}

TEST(Program, OneBandDrawsOnlyTheFirst) {
    const Outcome run = RunProgram({Menu('N'), Menu('2'), Menu('R'), Tick(' '), Menu('Q')});
    ASSERT_EQ(run.shots.size(), 5u);
    // Shot 3 is taken before the space that ends the run. Selecting band 2 for editing must not
    // get it drawn.
    const Shot& s = run.shots[3];
    // Band 1 reaches a quarter of the half-height: 60 pixels.
    EXPECT_NE(Pixel(s, 320, 240 + 40), 0);
    // Band 2 covers 25 to 60 % of the half-height, 60 to 144 pixels, and band 3 the rest up to
    // 240. Radii 70 and 100 would hit the one and 200 the other.
    for (int r : {70, 100, 200}) {
        EXPECT_EQ(Pixel(s, 320, 240 + r), 0) << r;
        EXPECT_EQ(Pixel(s, 320 + r, 240), 0) << r;
    }
}

TEST(Program, WithoutADisplayReportsTheErrorAndHalts) {
    const Outcome run = RunProgram({}, true);
    EXPECT_EQ(run.status, 1);  // a failure, whatever key halts it
    // Compared in full, so anything else on the child's stdout fails it too.
    EXPECT_EQ(run.out, "\nGraphics error: Graphics hardware not detected\nPress any key to halt:");
    EXPECT_TRUE(run.shots.empty());
}

}  // namespace

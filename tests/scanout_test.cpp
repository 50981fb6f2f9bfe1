// What a user sees of the whole program on the headless backend: the frames
// it scans out at the refreshes of its virtual clock, from the menu through
// runs, with the drawing taking time on that clock where a case says so.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entry.h"
#include "graphics.h"
#include "headless.h"

namespace {

using korvel::Nanos;
using namespace std::chrono_literals;

// One frame as the child saw it.
struct Shown {
    std::int64_t refresh;
    char kind;   // 'M' the menu, 'S' the spiral (whole or in part), '?' anything else
    long drawn;  // pixels not in the background colour
};

constexpr int kMaxFrames = 1024;

struct Trace {
    int frames;
    Shown frame[kMaxFrames];
    std::int64_t closeAt;  // virtual clock when the window was closed, -1 if never
    std::int64_t exitAt;   // and when the program ended
};

char Kind(const korvel::Screen& s) {
    long text = 0;  // the "Run" item of the menu
    for (int y = 264; y < 272; ++y)
        for (int x = 96; x < 120; ++x) text += s.pixel(x, y) != 0;
    if (s.palette() == korvel::kDefaultPalette && text > 0) return 'M';
    for (int i = 1; i <= 14; ++i) {
        const int v = s.paletteEntry(i);
        if (v != 0 && v != 63) return '?';
    }
    return 'S';
}

long Drawn(const korvel::Screen& s) {
    return static_cast<long>(std::count_if(s.pixels().begin(), s.pixels().end(), [](std::uint8_t p) { return p; }));
}

Trace* shared = nullptr;

void NoteExit() { shared->exitAt = korvel::headless::now().count(); }

// Runs the program in a child. setup installs the keys and hooks; frames are
// recorded whatever it does. Gives the exit status, -1 for anything but an exit.
int RunProgram(Trace* trace, Nanos drawingCost, const std::function<void()>& setup) {
    shared = trace;
    trace->frames = 0;
    trace->closeAt = trace->exitAt = -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        korvel::headless::reset();
        korvel::headless::setDrawingCost(drawingCost);
        setup();
        std::atexit(NoteExit);
        RunMain();
        _exit(99);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Records every frame, then hands it to more.
void Record(const std::function<void(const Shown&)>& more = nullptr) {
    korvel::headless::onScanOut([more](const korvel::headless::Frame& f, const korvel::Screen& s) {
        if (shared->frames >= kMaxFrames) return;
        Shown& out = shared->frame[shared->frames++];
        out = {f.refresh, Kind(s), Drawn(s)};
        if (more) more(out);
    });
}

// The kinds in order, a run of equal kinds as one.
std::string Story(const Trace& t) {
    std::string story;
    for (int i = 0; i < t.frames; ++i) {
        if (story.empty() || story.back() != t.frame[i].kind) story += t.frame[i].kind;
    }
    return story;
}

class ScanOut : public ::testing::Test {
protected:
    void SetUp() override {
        void* mem = mmap(nullptr, sizeof(Trace), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mem, MAP_FAILED);
        trace = static_cast<Trace*>(mem);
    }
    void TearDown() override { munmap(trace, sizeof(Trace)); }

    // Each refresh at most once, in order.
    void ExpectOneFramePerRefresh() const {
        for (int i = 1; i < trace->frames; ++i)
            EXPECT_GT(trace->frame[i].refresh, trace->frame[i - 1].refresh) << "frame " << i;
    }
    Trace* trace = nullptr;
};

// Keys at given frames: when the n-th frame of a kind is shown, a key is typed.
struct KeyAt {
    char kind;
    int nth;
    int key;
};

void TypeAt(const std::vector<KeyAt>& keys, int atMenu) {
    auto seen = std::make_shared<std::string>();
    Record([keys, seen](const Shown& f) {
        *seen += f.kind;
        for (const KeyAt& k : keys) {
            if (f.kind == k.kind && std::count(seen->begin(), seen->end(), k.kind) == k.nth) {
                korvel::headless::typeKey(k.key);
            }
        }
    });
    auto menus = std::make_shared<int>(0);
    korvel::headless::onIdle([atMenu, menus] { korvel::headless::typeKey(++*menus == 1 ? atMenu : 'q'); });
}

TEST_F(ScanOut, RDuringARunFlashesTheMenuUpForAWholeRefresh) {
    // R at the third frame of the first run, any key in the second run.
    const int status = RunProgram(trace, 0ns, [] { TypeAt({{'S', 3, 'R'}, {'S', 6, ' '}}, 'R'); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Story(*trace), "MSMSM");
    ExpectOneFramePerRefresh();
    ASSERT_GT(trace->frames, 0);
    EXPECT_EQ(trace->frame[0].refresh, 0) << "the first menu comes in the refresh graphics opened in";
    // The menu between the runs stays up until the next refresh at least:
    // the second run's first frame is not at the same or the next refresh.
    for (int i = 1; i + 1 < trace->frames; ++i) {
        if (trace->frame[i].kind == 'M' && trace->frame[i - 1].kind == 'S') {
            EXPECT_GE(trace->frame[i + 1].refresh, trace->frame[i].refresh + 1);
        }
    }
}

TEST_F(ScanOut, KeysAfterARunReachTheMenuWithoutAnExtraRefresh) {
    struct Case {
        int key;
        const char* story;
    };
    // A key that goes back to the menu, and one that quits from it.
    for (const Case& c : {Case{' ', "MSM"}, Case{'q', "MS"}}) {
        std::int64_t keyRefresh = -1;
        const int status = RunProgram(trace, 0ns, [&] { TypeAt({{'S', 2, c.key}}, 'r'); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Story(*trace), c.story) << c.key;
        for (int i = 0; i < trace->frames; ++i) {
            if (trace->frame[i].kind == 'S' && keyRefresh < 0 && i > 0 && trace->frame[i - 1].kind == 'S')
                keyRefresh = trace->frame[i].refresh;
        }
        // Typed as the second spiral frame was shown: the menu is the very next frame.
        if (c.key == ' ') {
            ASSERT_GE(keyRefresh, 0);
            const Shown* menu = std::find_if(trace->frame + 1, trace->frame + trace->frames,
                                             [](const Shown& f) { return f.kind == 'M'; });
            ASSERT_NE(menu, trace->frame + trace->frames);
            EXPECT_EQ(menu->refresh, keyRefresh + 1);
        }
    }
}

TEST_F(ScanOut, ALongDrawingAppearsRefreshByRefresh) {
    // 1.6 ms of virtual time per look at the clock: the default bands span
    // several refreshes.
    const int status = RunProgram(trace, 1600us, [] { TypeAt({{'S', 12, ' '}}, 'r'); });
    EXPECT_EQ(status, 0);
    ExpectOneFramePerRefresh();
    std::vector<Shown> drawing;
    for (int i = 0; i < trace->frames; ++i) {
        if (trace->frame[i].kind == 'S') drawing.push_back(trace->frame[i]);
    }
    ASSERT_GE(drawing.size(), 4u);
    // While it draws, every refresh shows more of it, none skipped.
    std::size_t grown = 1;
    while (grown < drawing.size() && drawing[grown].drawn > drawing[grown - 1].drawn) {
        EXPECT_EQ(drawing[grown].refresh, drawing[grown - 1].refresh + 1);
        ++grown;
    }
    EXPECT_GE(grown, 3u) << "the drawing should span several refreshes";
    EXPECT_LT(drawing.front().drawn, drawing.back().drawn / 2);
}

TEST_F(ScanOut, KeysTypedDuringTheDrawingAreKept) {
    // A space typed while the bands are still being drawn ends the run as
    // soon as the animation looks; Q typed behind it then quits.
    const int status = RunProgram(trace, 1600us, [] { TypeAt({{'S', 2, ' '}, {'S', 3, 'Q'}}, 'r'); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Story(*trace), "MSM");
}

TEST_F(ScanOut, ClosingTheWindowMidDrawingEndsTheProgramAtOnce) {
    const int status = RunProgram(trace, 1600us, [] {
        auto spirals = std::make_shared<int>(0);
        Record([spirals](const Shown& f) {
            if (f.kind == 'S' && ++*spirals == 2) {
                shared->closeAt = korvel::headless::now().count();
                korvel::headless::closeWindow();
            }
        });
        korvel::headless::onIdle([] { korvel::headless::typeKey('r'); });
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Story(*trace), "MS");
    ASSERT_GE(trace->closeAt, 0);
    // Ended within the drawing, well before the next refresh.
    EXPECT_LT(trace->exitAt - trace->closeAt, Nanos{1s}.count() / 60);
    EXPECT_LT(trace->frame[trace->frames - 1].drawn, 60000);
}

}  // namespace

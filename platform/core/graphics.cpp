// The plain-function interface over the one screen state of the process.
#include "graphics.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>

#include "backend.h"
#include "screenstate.h"

namespace korvel {
namespace {

struct Platform {
    Screen screen;
    KeyQueue keys;
    std::unique_ptr<Backend> backend;
    bool graphics = false;
    int result = grOk;
    int checkInterval = kDrawingCheckInterval;
    int untilCheck = kDrawingCheckInterval;
    std::uint64_t keySeenAt = 0;  // the screen's pixels when kbhit or getch last saw a key
    bool owed = false;            // a picture to hold before the next clear (see getch)

    // Created on first use, so a text-mode getch or a delay before initgraph also brings the
    // backend into being.
    Backend& display() {
        if (!backend) backend = makeBackend();
        return *backend;
    }

    // After every call that lets the backend look at the display: an end
    // the user asked for there ends the program, graphics closed first.
    void endIfAsked() {
        if (!display().endAsked()) return;
        closegraph();
        display().end();
    }

    // After every drawing operation: a counter, and now and then the
    // backend, which looks at its clock.
    void drew() {
        if (--untilCheck > 0) return;
        untilCheck = checkInterval > 0 ? checkInterval : std::numeric_limits<int>::max();
        if (!graphics || checkInterval <= 0) return;
        display().drawing();
        endIfAsked();
    }

    // getch handed out a key that was waiting before the picture it was
    // called at could be shown (a key at the end of a run that goes
    // straight into the next): that picture must still be on the screen for
    // a whole refresh before anything clears it.
    void owePicture() { owed = screen.pixelVersion() != display().shownPixels(); }
    // It is shown at the first refresh it may be, unless it is shown
    // already, and held until the refresh after that has begun.
    void payPicture() {
        if (!owed) return;
        owed = false;
        if (screen.pixelVersion() != display().shownPixels()) {
            display().waitShowable();
            endIfAsked();
            display().showNow();
            endIfAsked();
        }
        display().waitShowable();
        endIfAsked();
    }
};

Platform platform;

struct ErrorText {
    int code;
    const char* text;
};

// Searched by code rather than indexed, because the codes have a gap: -14 is followed by -18.
constexpr std::array<ErrorText, 16> kErrorTexts{{
    {grOk, "No error"},
    {grNoInitGraph, "(BGI) graphics not installed"},
    {grNotDetected, "Graphics hardware not detected"},
    {grFileNotFound, "Device driver file not found"},
    {grInvalidDriver, "Invalid device driver file"},
    {grNoLoadMem, "Not enough memory to load driver"},
    {grNoScanMem, "Out of memory in scan fill"},
    {grNoFloodMem, "Out of memory in flood fill"},
    {grFontNotFound, "Font file not found"},
    {grNoFontMem, "Not enough memory to load font"},
    {grInvalidMode, "Invalid graphics mode for selected driver"},
    {grError, "Graphics error"},
    {grIOerror, "Graphics I/O error"},
    {grInvalidFont, "Invalid font file"},
    {grInvalidFontNum, "Invalid font number"},
    {grInvalidVersion, "Invalid File Version Number"},
}};

}  // namespace
}  // namespace korvel

using korvel::platform;

void EGAVGA_driver() {}

// Success gives the positive driver number and leaves result as it was; failure gives a negative
// code and also stores it for graphresult.
int registerbgidriver(void (*driver)()) {
    if (driver != EGAVGA_driver) {
        platform.result = grInvalidDriver;
        return grInvalidDriver;
    }
    return VGA;
}

void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/) {
    // Only the linked VGA driver in its 640 x 480 16-colour mode exists.
    if (graphdriver && *graphdriver != VGA && *graphdriver != 0) {
        platform.result = grInvalidDriver;
    } else if (graphmode && graphdriver && *graphdriver == VGA && *graphmode != VGAHI) {
        platform.result = grInvalidMode;
    } else {
        if (platform.graphics) closegraph();
        platform.screen.reset();
        platform.keys.clear();
        platform.owed = false;
        if (platform.display().open(platform.screen, platform.keys)) {
            platform.graphics = true;
            platform.result = grOk;
            if (graphdriver) *graphdriver = VGA;
            if (graphmode) *graphmode = VGAHI;
        } else {
            platform.result = grNotDetected;
        }
    }
    if (platform.result != grOk && graphdriver) *graphdriver = platform.result;
}

int graphresult() {
    // Reading the result resets it, as the library's callers expect.
    const int result = platform.result;
    platform.result = grOk;
    return result;
}

const char* grapherrormsg(int errorcode) {
    for (const auto& entry : korvel::kErrorTexts) {
        if (entry.code == errorcode) return entry.text;
    }
    return "Unknown graphics error";
}

int getmaxx() { return korvel::kScreenWidth - 1; }
int getmaxy() { return korvel::kScreenHeight - 1; }

void closegraph() {
    if (!platform.graphics) return;
    platform.graphics = false;
    platform.owed = false;
    platform.display().close();
}

void setbkcolor(int color) { platform.screen.setBackground(color); }
void cleardevice() {
    if (platform.graphics) platform.payPicture();
    platform.screen.clear();
    platform.drew();
}

void getpalette(palettetype* palette) {
    palette->size = korvel::kPaletteSize;
    for (int i = 0; i < korvel::kPaletteSize; ++i) {
        palette->colors[i] = static_cast<signed char>(platform.screen.paletteEntry(i));
    }
}

void setpalette(int colornum, int color) {
    platform.screen.setPaletteEntry(colornum, color);
    platform.drew();
}

// Reads no further than the smaller of the two sizes, and the whole set counts as one drawing
// operation.
void setallpalette(const palettetype* palette) {
    // A negative colour leaves its entry unchanged.
    for (int i = 0; i < korvel::kPaletteSize && i < palette->size; ++i) {
        if (palette->colors[i] >= 0) platform.screen.setPaletteEntry(i, palette->colors[i]);
    }
    platform.drew();
}

void putpixel(int x, int y, int color) {
    platform.screen.putPixel(x, y, color);
    platform.drew();
}
void putpixels(const int* points, int n) {
    // In bunches that end where the display is due a look, as putpixel's would.
    while (n > 0) {
        // With untilCheck 3 and n 5, the first bunch is 3: the count drops to 1, drew() takes it
        // to 0 and the display is checked, then the other 2 follow. With untilCheck 10 and n 4,
        // the count ends at 6, as after four putpixel calls.
        const int m = std::min(n, platform.untilCheck);
        platform.screen.putPixels(points, m, PIXELCOLORSHIFT);
        platform.untilCheck -= m - 1;
        platform.drew();
        points += m;
        n -= m;
    }
}
// Setters of drawing state like this one skip drew(), so they bring the next display check no
// nearer.
void setcolor(int color) { platform.screen.setColour(color); }
void settextstyle(int /*font*/, int direction, int charsize) { platform.screen.setTextStyle(direction, charsize); }
int textwidth(const char* textstring) { return platform.screen.textWidth(textstring); }
int textheight(const char* /*textstring*/) { return platform.screen.textHeight(); }
void outtextxy(int x, int y, const char* textstring) {
    platform.screen.outTextXY(x, y, textstring);
    platform.drew();
}
void outtext(const char* textstring) {
    platform.screen.outText(textstring);
    platform.drew();
}
void moveto(int x, int y) { platform.screen.moveTo(x, y); }
void linerel(int dx, int dy) {
    platform.screen.lineRel(dx, dy);
    platform.drew();
}
void setfillstyle(int pattern, int color) { platform.screen.setFillStyle(pattern, color); }
void bar(int left, int top, int right, int bottom) {
    platform.screen.bar(left, top, right, bottom);
    platform.drew();
}

int getch() {
    if (!platform.graphics) {
        const int c = platform.display().textGetch();
        platform.endIfAsked();
        return c;
    }
    if (!platform.keys.pending()) {
        platform.display().waitForKey();
        platform.endIfAsked();
    } else if (platform.screen.pixelVersion() != platform.keySeenAt) {
        // Drawn since kbhit told of the key, or no kbhit at all: the
        // picture this getch was called at may never have been shown.
        platform.owePicture();
    }
    platform.keySeenAt = platform.screen.pixelVersion();
    return platform.keys.get();
}

int kbhit() {
    if (!platform.graphics) {
        const bool waiting = platform.display().textKbhit();
        platform.endIfAsked();
        return waiting ? 1 : 0;
    }
    if (!platform.keys.pending()) {
        platform.display().pollInput();
        platform.endIfAsked();
    }
    if (!platform.keys.pending()) return 0;
    platform.keySeenAt = platform.screen.pixelVersion();
    return 1;
}

void delay(unsigned milliseconds) {
    platform.display().sleepFor(milliseconds);
    platform.endIfAsked();
}
void waitrefresh() {
    platform.display().waitRefresh();
    platform.endIfAsked();
}

namespace korvel {

// For backends and tests that look at the screen directly.
Screen& activeScreen() { return platform.screen; }
KeyQueue& activeKeys() { return platform.keys; }
Backend& activeBackend() { return platform.display(); }

void Backend::end() { std::exit(0); }

// Restarts the countdown: with 100 set and 60 operations done, setting 100 again gives a full 100
// before the next check. A value of 1 checks after every drawing operation.
void checkDisplayEvery(int operations) {
    platform.checkInterval = operations;
    platform.untilCheck = operations > 0 ? operations : std::numeric_limits<int>::max();
}

}  // namespace korvel

// What the X11 files share: the picture as an image of a window's own
// visual, put on that window through shared memory where the server can
// reach it, for the SDL window and for a window another client made (a
// screensaver's); and the watch on such a window. Brings in Xlib and its
// macros: only the X11 files include it.
#ifndef KORVEL_PLATFORM_DESKTOP_X11_XPICTURE_H
#define KORVEL_PLATFORM_DESKTOP_X11_XPICTURE_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "presenter.h"
#include "screen.h"
#include "screenconverter.h"

namespace korvel {

// The shared-memory extension's calls, from the library SDL loads itself, so
// the program starts without it.
class ShmCalls {
public:
    ShmCalls();
    ~ShmCalls();
    ShmCalls(const ShmCalls&) = delete;
    ShmCalls& operator=(const ShmCalls&) = delete;

    bool usable(Display* display) const { return query && create && attach && detach && put && query(display); }

    Bool (*query)(Display*) = nullptr;
    XImage* (*create)(Display*, Visual*, unsigned, int, char*, XShmSegmentInfo*, unsigned, unsigned) = nullptr;
    Bool (*attach)(Display*, XShmSegmentInfo*) = nullptr;
    Bool (*detach)(Display*, XShmSegmentInfo*) = nullptr;
    Bool (*put)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool) = nullptr;

private:
    void* library_;
};

// A window smaller than the screen shows all of it, each of its pixels the
// average colour of the screen pixels it covers: the thin arms of the bands
// stay as shades rather than vanish between the samples of a nearest pick.
class Reduction {
public:
    // The screen at w x h (each at most the screen's): the 0xRRGGBB colour
    // of every pixel, row by row, as the palette stands now.
    const std::vector<std::uint32_t>& colours(const Screen& screen, int w, int h);

private:
    void count(const Screen& screen);

    int w_ = 0, h_ = 0;
    std::uint64_t pixelVersion_ = 0;
    bool counted_ = false;
    // Pixel p covers entries_[starts_[p] ... starts_[p + 1]): an index, and
    // its share of the pixel in 65536ths, packed.
    static constexpr int kShareBits = 20;  // room for a whole share, 65536
    static constexpr std::uint32_t kShareMask = (1u << kShareBits) - 1;
    std::vector<std::uint32_t> entries_;
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> colours_;
};

// The image holds the picture alone, at its scale, or reduced for a window
// smaller than the screen: however large the window is, the rest of it is
// black filled by the X server, and the image never grows past the
// picture.
class XPicture {
public:
    // nullptr where the window's visual has no colour channels in 16- or
    // 32-bit pixels (a visual of colour maps, 8 bits).
    static std::unique_ptr<XPicture> of(Display* display, ::Window window, Visual* visual);
    ~XPicture();
    XPicture(const XPicture&) = delete;
    XPicture& operator=(const XPicture&) = delete;

    // The screen on the window of w x h, at most `most` times 640 x 480
    // (0: as large as fits); all of it, black around, after `repaint`, else
    // only what changed. False when the image's memory cannot be had.
    bool show(const Screen& screen, int w, int h, int most, bool repaint);

private:
    XPicture(Display* display, ::Window window, const XVisualInfo& visual, int bytes);
    std::uint32_t pixel(std::uint32_t rgb) const {
        return red_[rgb >> 16] | green_[(rgb >> 8) & 0xFF] | blue_[rgb & 0xFF];
    }
    void blackAround(const SDL_Rect& place, int w, int h);
    bool allocate(unsigned width, unsigned height);
    bool attach();
    void release();
    void put(const SDL_Rect& place, int first, int count);
    bool showReduced(const Screen& screen, const SDL_Rect& place);

    Display* display_;
    ::Window window_;
    XVisualInfo visual_;
    int bytes_;  // per pixel: 4, or 2 at depths 15 and 16
    // Each 8-bit channel value in the visual's pixels.
    std::array<std::uint32_t, 256> red_{}, green_{}, blue_{};
    GC gc_;
    ShmCalls shm_;
    bool shared_;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    int scale_ = 0;  // of the image; 0 for a reduced one
    SDL_Rect place_{};
    ScreenConverter converter_;
    Reduction reduction_;
};

// The watch on a window another client made and gives us to draw in: errors
// about it mean it is gone.
void watchGivenWindow(::Window window);
bool givenWindowGone();
// The window's attributes, if `window` names a window on the display; no
// error about it ends the process.
bool givenWindowAttributes(Display* display, ::Window window, XWindowAttributes& attributes);

}  // namespace korvel

#endif

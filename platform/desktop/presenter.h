// Putting the screen on the window: SDL's objects owned, where the picture
// goes in the window, and the presenters (SDL's own in sdl_window.cpp, an X
// image in x11/ximage.cpp, Wayland's shared buffers in wayland/shm.cpp).
#ifndef KORVEL_PLATFORM_DESKTOP_PRESENTER_H
#define KORVEL_PLATFORM_DESKTOP_PRESENTER_H

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "screen.h"
#include "screenconverter.h"

namespace korvel {

// Owning handles for SDL's objects.
struct SdlDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using WindowHandle = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererHandle = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlDeleter>;
using SurfaceHandle = std::unique_ptr<SDL_Surface, SdlDeleter>;

// Where the screen goes in an output of w x h pixels: the largest whole
// multiple of 640 x 480 that fits, at most `most` when that is not 0, or the
// largest 4:3 size when none does, centred.
SDL_Rect fitScreen(int w, int h, int most = 0);

// The largest whole multiple of 640 x 480 that fits on one of the displays,
// at least 1: a window made larger than any display shows the picture at
// this scale with black around it, so the picture's memory never grows with
// the window.
int largestShownScale();

// Puts the screen on the window, one way or another.
class Presenter {
public:
    virtual ~Presenter() = default;
    // The window's contents must be drawn again (resized, exposed, toggled).
    virtual void damage() = 0;
    // The picture on the window lags behind the screen or the window.
    virtual bool due(const Screen& screen) const = 0;
    virtual void present(const Screen& screen) = 0;
    // The graphics device was lost and its resources with it.
    virtual void deviceReset() {}
};

// Presents only what changed since the last present: the screen's pixels or
// palette, or the window's contents (damage).
class VersionTracking : public Presenter {
public:
    void damage() override { damaged_ = true; }
    bool due(const Screen& screen) const override {
        return damaged_ || screen.pixelVersion() != pixelVersion_ || screen.paletteVersion() != paletteVersion_;
    }

protected:
    void presented(const Screen& screen) {
        damaged_ = false;
        pixelVersion_ = screen.pixelVersion();
        paletteVersion_ = screen.paletteVersion();
    }
    bool damaged_ = true;

private:
    std::uint64_t pixelVersion_ = 0;
    std::uint64_t paletteVersion_ = 0;
};

// An X window without a GPU: the screen converted into an image of the
// window's own visual (any depth from 15 to 30 bits), of the picture's size
// alone, and put on it through shared memory. nullptr where that cannot be
// had (another window system, a visual of colour maps, pixels of other than
// 16 or 32 bits).
std::unique_ptr<Presenter> makeXImagePresenter(SDL_Window* window);

// A Wayland window: the screen converted into buffers shared with the
// compositor, at whole multiples in device pixels. nullptr on any other
// window system.
std::unique_ptr<Presenter> makeWaylandPresenter(SDL_Window* window);

}  // namespace korvel

#endif

// The window that shows the emulated screen: SDL2, scaled by whole
// multiples with nearest-neighbour, black bars around, desktop fullscreen
// on request.
#ifndef KORVEL_PLATFORM_SDL_WINDOW_H
#define KORVEL_PLATFORM_SDL_WINDOW_H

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

// The file descriptor of the X connection under the window, or -1 for any
// other window system (whose events only SDL's own wait may read).
int displayConnection(SDL_Window* window);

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

class Window {
public:
    // The window, shown, or nullptr when none can be had. Must follow
    // SDL_InitSubSystem(SDL_INIT_VIDEO).
    static std::unique_ptr<Window> open();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void damage() { presenter_->damage(); }
    bool due(const Screen& screen) const { return presenter_->due(screen); }
    void present(const Screen& screen) { presenter_->present(screen); }
    void deviceReset() { presenter_->deviceReset(); }
    void toggleFullscreen();
    // The window's size changed, by us or by the window manager.
    void resized();
    // The window moved, by us or by the window manager: it may have left
    // fullscreen or come to it without a change of size.
    void moved() { followFullscreen(); }
    // See displayConnection.
    int connection() const { return connection_; }

private:
    Window(WindowHandle window, std::unique_ptr<Presenter> presenter);
    // Once mapped, with the frame known: the scale and place that keep the
    // frame on the usable area. Opened at `scale`, asked for `wanted` (0: any).
    void fitFrame(const SDL_Rect& usable, int scale, int wanted);

    WindowHandle window_;
    std::unique_ptr<Presenter> presenter_;
    int connection_ = -1;
    void followFullscreen();
    bool isFullscreen(bool marked) const;
    bool markedFullscreen() const;
    bool sdlFullscreen() const;
    bool coversDisplay() const;
    void keepWindowed(bool marked);
    void showCursor();
    void toggleByHand();
    void toggleBySdl();

    bool fullscreen_ = false;       // as the cursor was last set for
    bool shownFullscreen_ = false;  // as the window was when last resized
    // The window's place and size when last seen windowed, to go back to:
    // a window manager that started while it was fullscreen never saw them.
    int windowedX_ = 0, windowedY_ = 0, windowedWidth_ = 0, windowedHeight_ = 0;
};

}  // namespace korvel

#endif

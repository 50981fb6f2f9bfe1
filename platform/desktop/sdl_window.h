// The window that shows the emulated screen: SDL2, scaled by whole
// multiples with nearest-neighbour, black bars around, desktop fullscreen
// on request.
#ifndef KORVEL_PLATFORM_SDL_WINDOW_H
#define KORVEL_PLATFORM_SDL_WINDOW_H

#include <SDL.h>

#include <memory>

#include "presenter.h"
#include "screen.h"

namespace korvel {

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
    // The desktop's screensaver held off (as a video player holds it while
    // it plays), or left to come as it would.
    void holdScreensaver(bool hold);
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

#include "sdl_window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commandline.h"
#include "display.h"
#include "windowfit.h"

namespace korvel {

// ---------------------------------------------------------------------------
// Presenters

namespace {

// A GPU renderer: the screen goes into a 640 x 480 texture that the GPU
// scales, presented in step with the host's refresh where it offers that.
class TexturePresenter final : public VersionTracking {
public:
    TexturePresenter(RendererHandle renderer, TextureHandle texture)
        : renderer_(std::move(renderer)),
          texture_(std::move(texture)),
          shadow_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight) {}

    static TextureHandle makeTexture(SDL_Renderer* renderer) {
        TextureHandle texture(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                kScreenWidth, kScreenHeight));
        if (texture) SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest);
        return texture;
    }

    void present(const Screen& screen) override {
        if (!texture_) return cannotGet("the picture's texture");
        // Colours as 0xRRGGBB are the texture's format already.
        const auto rows = converter_.update(screen, screen.rgbPalette(), {shadow_.data(), kScreenWidth, 1});
        if (!rows.empty()) {
            const SDL_Rect band{0, rows.first, kScreenWidth, rows.last - rows.first};
            SDL_UpdateTexture(texture_.get(), &band,
                              shadow_.data() + static_cast<std::size_t>(rows.first) * kScreenWidth,
                              kScreenWidth * static_cast<int>(sizeof(std::uint32_t)));
        }
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
        const SDL_Rect place = fitScreen(w, h);
        SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer_.get());
        SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &place);
        SDL_RenderPresent(renderer_.get());
        presented(screen);
    }

    void deviceReset() override {
        texture_.reset();
        texture_ = makeTexture(renderer_.get());
        converter_.invalidate();
        damage();
    }

private:
    RendererHandle renderer_;
    TextureHandle texture_;
    std::vector<std::uint32_t> shadow_;  // the texture's contents, kept so a palette step converts only what changed
    ScreenConverter converter_;
};

// No GPU: the screen is scaled straight into the window's own framebuffer
// (shared memory with the X server), which costs a fraction of what a
// software-rendered OpenGL or SDL's general-purpose scaler would.
class SurfacePresenter final : public VersionTracking {
public:
    explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

    void present(const Screen& screen) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return cannotGet("the window's picture memory");
        const bool fresh =
            surface != surface_ || surface->pixels != surfacePixels_ || surface->w != width_ || surface->h != height_;
        if (fresh) {
            surface_ = surface;
            surfacePixels_ = surface->pixels;
            width_ = surface->w;
            height_ = surface->h;
        }
        const bool repaint = fresh || damaged_;
        const SDL_Rect place = fitScreen(surface->w, surface->h);
        const int scale = place.w / kScreenWidth;
        // 15-, 16-, 24- and 32-bit windows take their own pixels directly.
        const int bytes = surface->format->BytesPerPixel;
        const bool direct =
            (bytes == 4 || bytes == 2) && place.w == kScreenWidth * scale && place.h == kScreenHeight * scale;

        if (repaint) {
            // The bars, and whatever was under the picture before a resize.
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            converter_.invalidate();
        }
        ScreenConverter::Rows rows;
        if (direct) {
            std::array<std::uint32_t, kPaletteSize> colours{};
            const auto rgb = screen.rgbPalette();
            std::transform(rgb.begin(), rgb.end(), colours.begin(), [surface](std::uint32_t c) {
                return SDL_MapRGB(surface->format, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                                  static_cast<Uint8>(c));
            });
            if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
            auto* origin = static_cast<std::uint8_t*>(surface->pixels) + place.y * surface->pitch + place.x * bytes;
            rows = converter_.update(screen, colours,
                                     {origin, surface->pitch / bytes, scale, bytes, Canvas::Stores::Measured});
            rows = {rows.first * scale, rows.last * scale};
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        } else {
            rows = blitScaled(screen, surface, place, repaint);
        }

        if (repaint) {
            SDL_UpdateWindowSurface(window_);
        } else if (!rows.empty()) {
            const SDL_Rect band{place.x, place.y + rows.first, place.w, rows.last - rows.first};
            SDL_UpdateWindowSurfaceRects(window_, &band, 1);
        }
        presented(screen);
    }

private:
    // Any other size or pixel format: convert at 1x and let SDL scale and
    // convert. Gives the rows of the picture rewritten.
    ScreenConverter::Rows blitScaled(const Screen& screen, SDL_Surface* surface, const SDL_Rect& place, bool repaint) {
        if (!shadow_) {
            shadow_.reset(SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_RGB888));
            if (!shadow_) {
                cannotGet("memory for converting the picture");
                return {};
            }
            shadowConverter_.invalidate();
        }
        const auto rows =
            shadowConverter_.update(screen, screen.rgbPalette(), {shadow_->pixels, shadow_->pitch / 4, 1});
        if (rows.empty() && !repaint) return {};
        SDL_Rect target = place;
        SDL_BlitScaled(shadow_.get(), nullptr, surface, &target);
        return {0, place.h};
    }

    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;  // owned by the window
    void* surfacePixels_ = nullptr;
    int width_ = 0, height_ = 0;
    ScreenConverter converter_;
    SurfaceHandle shadow_;
    ScreenConverter shadowConverter_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The window

namespace {

// OpenGL drawn by the CPU (Mesa's llvmpipe, softpipe or swrast, as under
// Xvfb or on machines without a GPU driver) spends a good part of a core on
// every frame; the window's framebuffer does the same job for a few percent.
bool rendersInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE)) return true;
    const std::string name = info.name ? info.name : "";
    if (name.rfind("opengl", 0) != 0) return false;  // not GL: nothing to ask, trust the driver
    constexpr unsigned kGlRenderer = 0x1F01;
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    if (!text) return false;
    std::string lowered(reinterpret_cast<const char*>(text));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr const char* kSoftware[] = {"llvmpipe", "softpipe", "swrast", "software", "lavapipe"};
    return std::any_of(std::begin(kSoftware), std::end(kSoftware),
                       [&](const char* s) { return lowered.find(s) != std::string::npos; });
}

// Hardware OpenGL needs a GPU's device node. Without one, loading OpenGL
// (some 80 ms for Mesa's software driver) would only find software.
bool gpuDevicePresent() {
    std::error_code error;
    const bool dri = !std::filesystem::is_empty("/dev/dri", error) && !error;
    return dri || std::filesystem::exists("/dev/nvidiactl", error);
}

// What the frame takes until it is measured, if it ever is.
Frame assumedFrame() { return framesUnmeasured() ? kFrameAllowance : Frame{}; }

SDL_Rect usableArea() {
    SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
    SDL_GetDisplayUsableBounds(0, &usable);
    return usable;
}

// Hidden until it has a way to draw; centred on the usable area. Window
// managers differ in whether they place the frame or the client there, so
// the frame is checked once it is known.
WindowHandle makeWindow(const SDL_Rect& usable, int scale) {
    const int w = kScreenWidth * scale, h = kScreenHeight * scale;
    const SDL_Point at = centredWindow(usable, Frame{}, w, h);
    constexpr Uint32 kFlags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    return WindowHandle(SDL_CreateWindow("KORVEL", at.x, at.y, w, h, kFlags));
}

}  // namespace

std::unique_ptr<Window> Window::open() {
    const SDL_Rect usable = usableArea();
    const int wanted = windowOptions().scale;
    const int scale = fittingScale(usable, assumedFrame(), wanted);
    WindowHandle window = makeWindow(usable, scale);
    if (!window) return nullptr;
    if (!windowSystemBehind(window.get())) {
        SDL_SetError("the video driver '%s' shows nothing", SDL_GetCurrentVideoDriver());
        return nullptr;
    }
    // On Wayland our own buffers: exact pixels and our own pace, where a
    // renderer would wait on the compositor's frames.
    std::unique_ptr<Presenter> presenter = makeWaylandPresenter(window.get());
    if (!presenter && gpuDevicePresent()) {
        RendererHandle renderer(
            SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
        if (renderer && !rendersInSoftware(renderer.get())) {
            if (TextureHandle texture = TexturePresenter::makeTexture(renderer.get())) {
                presenter = std::make_unique<TexturePresenter>(std::move(renderer), std::move(texture));
            }
        }
        if (!presenter) {
            // The renderer made the window an OpenGL one; a fresh window
            // keeps the framebuffer path clear of it.
            renderer.reset();
            window = makeWindow(usable, scale);
            if (!window) return nullptr;
        }
    }
    // On X the picture's own image, whose memory never grows with the
    // window, rather than SDL's framebuffer of the window's whole size.
    if (!presenter) presenter = makeXImagePresenter(window.get());
    if (!presenter && SDL_GetWindowPixelFormat(window.get()) == SDL_PIXELFORMAT_UNKNOWN) {
        // A screen whose pixels neither SDL nor we can write (8-bit colour
        // maps): a 24- or 32-bit visual of it could show ours.
        const unsigned long visual = trueColourVisual(window.get());
        window.reset();
        if (visual == 0) {
            SDL_SetError("the display's colour depth offers no true-colour visual");
            return nullptr;
        }
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual).c_str());
        window = makeWindow(usable, scale);
        if (!window) return nullptr;
        presenter = makeXImagePresenter(window.get());
    }
    if (!presenter) presenter = std::make_unique<SurfacePresenter>(window.get());
    SDL_SetWindowMinimumSize(window.get(), kScreenWidth, kScreenHeight);
    // Before it shows, so that whatever the display says about it from its
    // mapping on is told apart.
    watchWindow(window.get());
    SDL_ShowWindow(window.get());
    std::unique_ptr<Window> shown(new Window(std::move(window), std::move(presenter)));
    shown->fitFrame(usable, scale, wanted);
    if (windowOptions().fullscreen) shown->toggleFullscreen();
    return shown;
}

void Window::fitFrame(const SDL_Rect& usable, int scale, int wanted) {
    SDL_Window* w = window_.get();
    // The frame's size comes with the events of the mapping.
    SDL_PumpEvents();
    Frame frame;
    if (SDL_GetWindowBordersSize(w, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) {
        frame = assumedFrame();
    }
    const int fitted = fittingScale(usable, frame, wanted);
    if (wanted > fitted) {
        std::fprintf(stderr, "korvel: scale %d does not fit the desktop; the window opens at scale %d\n", wanted,
                     fitted);
    }
    const int width = kScreenWidth * fitted, height = kScreenHeight * fitted;
    if (fitted != scale) SDL_SetWindowSize(w, width, height);
    int x = 0, y = 0;
    SDL_GetWindowPosition(w, &x, &y);
    if (fitted != scale || !frameInside(usable, frame, x, y, width, height)) {
        const SDL_Point at = centredWindow(usable, frame, width, height);
        SDL_SetWindowPosition(w, at.x, at.y);
    }
}

Window::Window(WindowHandle window, std::unique_ptr<Presenter> presenter)
    : window_(std::move(window)), presenter_(std::move(presenter)), connection_(displayConnection(window_.get())) {}

Window::~Window() {
    // The presenter's renderer belongs to the window: it goes first.
    presenter_.reset();
    if (fullscreen_) SDL_ShowCursor(SDL_ENABLE);
}

// Fullscreen as the window's state says (`marked`, see markedFullscreen): a
// window manager's covers the display, and a manager that ends may leave the
// state behind on a window it gave its size back.
bool Window::isFullscreen(bool marked) const { return marked && (sdlFullscreen() || coversDisplay()); }

bool Window::markedFullscreen() const { return sdlFullscreen() || managedFullscreen(window_.get()); }

bool Window::sdlFullscreen() const { return (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0; }

bool Window::coversDisplay() const {
    SDL_Window* w = window_.get();
    SDL_Rect bounds{}, at{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(w)), &bounds) != 0) return false;
    SDL_GetWindowPosition(w, &at.x, &at.y);
    SDL_GetWindowSize(w, &at.w, &at.h);
    return SDL_RectEquals(&at, &bounds) == SDL_TRUE;
}

// Notes the window's place and size, unless it is fullscreen or on its way
// there or back (its state says so while it takes its new size and place),
// or covers the display: that is never the windowed one.
void Window::keepWindowed(bool marked) {
    if (marked || coversDisplay()) return;
    SDL_GetWindowPosition(window_.get(), &windowedX_, &windowedY_);
    SDL_GetWindowSize(window_.get(), &windowedWidth_, &windowedHeight_);
}

// No cursor over the fullscreen picture.
void Window::showCursor() { SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE); }

void Window::resized() {
    followFullscreen();
    presenter_->damage();
}

// Fullscreen comes and goes by the window manager's hand, after it was asked
// or not.
void Window::followFullscreen() {
    const bool marked = markedFullscreen();
    const bool full = isFullscreen(marked);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    if (shownFullscreen_ && !marked && windowedWidth_ > 0 && (w != windowedWidth_ || h != windowedHeight_)) {
        // Out of fullscreen at another size: a window manager that only
        // ever saw the window fullscreen hands back that size. (While a
        // manager takes the window over, it is neither for a moment.)
        SDL_SetWindowSize(window_.get(), windowedWidth_, windowedHeight_);
    } else {
        keepWindowed(marked);
    }
    shownFullscreen_ = full;
    if (full != fullscreen_) {
        fullscreen_ = full;
        showCursor();
    }
}

// Never waits for the window to change: a toggle costs a few round trips to
// the display, however many come in a row.
void Window::holdScreensaver(bool hold) {
    if (hold) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
        resumeServerScreenSaver(window_.get());
    }
}

void Window::toggleFullscreen() {
    SDL_Window* w = window_.get();
    if (windowManagerRuns(w)) {
        keepWindowed(markedFullscreen());
        if (toggleManagedFullscreen(w)) {
            // The window's new size, and its state, come with the events.
            fullscreen_ = !fullscreen_;
            showCursor();
            return;
        }
        toggleBySdl();
    } else {
        toggleByHand();
    }
    showCursor();
    presenter_->damage();
}

// Without a window manager the window covers the display by itself; the
// state it is in is read afresh, since a manager that was there may have
// left it either way.
void Window::toggleByHand() {
    SDL_Window* w = window_.get();
    const bool marked = markedFullscreen();
    const bool cover = !isFullscreen(marked);
    if (cover) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(w)), &bounds) != 0) return;
        keepWindowed(marked);
        SDL_SetWindowPosition(w, bounds.x, bounds.y);
        SDL_SetWindowSize(w, bounds.w, bounds.h);
        SDL_RaiseWindow(w);
    } else if (windowedWidth_ > 0) {
        SDL_SetWindowSize(w, windowedWidth_, windowedHeight_);
        SDL_SetWindowPosition(w, windowedX_, windowedY_);
    }
    markFullscreen(w, cover);
    fullscreen_ = cover;
}

// Elsewhere (Wayland) SDL's own way.
void Window::toggleBySdl() {
    SDL_Window* w = window_.get();
    if (!sdlFullscreen()) {
        if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) fullscreen_ = true;
    } else if (SDL_SetWindowFullscreen(w, 0) == 0) {
        fullscreen_ = false;
        // Some window managers hand back the fullscreen size.
        if (windowedWidth_ > 0) SDL_SetWindowSize(w, windowedWidth_, windowedHeight_);
    }
}

}  // namespace korvel

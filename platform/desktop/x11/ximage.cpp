// Presenting through an X image of the window's own visual, for screens whose
// pixels SDL cannot write. Kept apart: Xlib's header brings in its macros.
#include <SDL_syswm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <array>
#include <cstring>

#include "sdl_window.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#endif

namespace korvel {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// One channel of 0xRRGGBB, at bit `shift` of a 32-bit colour, as the
// channel of `mask` rounds it.
std::uint32_t channel(std::uint32_t rgb, int shift, unsigned long mask) {
    if (mask == 0) return 0;
    const int low = __builtin_ctzl(mask);
    const unsigned long top = mask >> low;
    const unsigned long v = (rgb >> shift) & 0xFF;
    return static_cast<std::uint32_t>(((v * top + 127) / 255) << low);
}

// Shared memory with the X server is only for a server on this machine.
bool localDisplay() {
    const char* name = SDL_getenv("DISPLAY");
    return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

// The shared-memory extension's calls, from the library SDL loads itself, so
// the program starts without it.
class ShmCalls {
public:
    ShmCalls() : library_(SDL_LoadObject("libXext.so.6")) {
        if (!library_) return;
        query = reinterpret_cast<decltype(query)>(SDL_LoadFunction(library_, "XShmQueryExtension"));
        create = reinterpret_cast<decltype(create)>(SDL_LoadFunction(library_, "XShmCreateImage"));
        attach = reinterpret_cast<decltype(attach)>(SDL_LoadFunction(library_, "XShmAttach"));
        detach = reinterpret_cast<decltype(detach)>(SDL_LoadFunction(library_, "XShmDetach"));
        put = reinterpret_cast<decltype(put)>(SDL_LoadFunction(library_, "XShmPutImage"));
    }
    ~ShmCalls() {
        if (library_) SDL_UnloadObject(library_);
    }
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

class XImagePresenter final : public VersionTracking {
public:
    XImagePresenter(SDL_Window* window, Display* display, ::Window xwindow, const XVisualInfo& visual)
        : window_(window),
          display_(display),
          xwindow_(xwindow),
          visual_(visual),
          gc_(XCreateGC(display, xwindow, 0, nullptr)),
          shared_(localDisplay() && shm_.usable(display)) {}
    ~XImagePresenter() override {
        release();
        XFreeGC(display_, gc_);
    }
    XImagePresenter(const XImagePresenter&) = delete;
    XImagePresenter& operator=(const XImagePresenter&) = delete;

    void present(const Screen& screen) override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (!image_ || w != width_ || h != height_) {
            release();
            if (!allocate(w, h)) return;
            damaged_ = true;
        }
        const SDL_Rect place = fitScreen(w, h);
        const int scale = place.w / kScreenWidth;
        if (scale < 1) return;  // the window is never made smaller than the screen
        const bool repaint = damaged_;
        if (repaint) {
            std::memset(image_->data, 0,
                        static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(h));
            converter_.invalidate();
        }
        std::array<std::uint32_t, kPaletteSize> colours{};
        const auto rgb = screen.rgbPalette();
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            colours[i] = channel(rgb[i], 16, visual_.red_mask) | channel(rgb[i], 8, visual_.green_mask) |
                         channel(rgb[i], 0, visual_.blue_mask);
        }
        auto* origin = reinterpret_cast<std::uint8_t*>(image_->data) + place.y * image_->bytes_per_line + place.x * 4;
        auto rows = converter_.update(screen, colours,
                                      {origin, image_->bytes_per_line / 4, scale, 4, Canvas::Stores::Measured});
        if (repaint) {
            put(0, 0, w, h);
        } else if (!rows.empty()) {
            put(place.x, place.y + rows.first * scale, place.w, (rows.last - rows.first) * scale);
        }
        presented(screen);
    }

private:
    bool allocate(int w, int h) {
        if (w <= 0 || h <= 0) return false;
        const auto width = static_cast<unsigned>(w), height = static_cast<unsigned>(h);
        if (shared_) {
            image_ = shm_.create(display_, visual_.visual, static_cast<unsigned>(visual_.depth), ZPixmap, nullptr,
                                 &segment_, width, height);
            if (image_ && image_->bits_per_pixel == 32) {
                const auto bytes = static_cast<std::size_t>(image_->bytes_per_line) * height;
                segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
                void* at = segment_.shmid >= 0 ? shmat(segment_.shmid, nullptr, 0) : MAP_FAILED;
                if (at != MAP_FAILED) {  // shmat fails with the same (void*)-1
                    segment_.shmaddr = image_->data = static_cast<char*>(at);
                    segment_.readOnly = False;
                    shm_.attach(display_, &segment_);
                    XSync(display_, False);
                    // Gone once both sides let go of it.
                    shmctl(segment_.shmid, IPC_RMID, nullptr);
                    attached_ = true;
                }
            }
            if (!attached_) release();
        }
        if (!image_) {
            image_ = XCreateImage(display_, visual_.visual, static_cast<unsigned>(visual_.depth), ZPixmap, 0, nullptr,
                                  width, height, 32, 0);
            if (!image_ || image_->bits_per_pixel != 32) {
                release();
                return false;
            }
            image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line), height));
            if (!image_->data) {
                release();
                return false;
            }
        }
        width_ = w;
        height_ = h;
        converter_.invalidate();
        return true;
    }

    void release() {
        if (!image_) return;
        if (attached_) {
            shm_.detach(display_, &segment_);
            XSync(display_, False);
            shmdt(segment_.shmaddr);
            image_->data = nullptr;
            attached_ = false;
        }
        XDestroyImage(image_);
        image_ = nullptr;
        width_ = height_ = 0;
    }

    void put(int x, int y, int w, int h) {
        const auto uw = static_cast<unsigned>(w), uh = static_cast<unsigned>(h);
        if (attached_) {
            shm_.put(display_, xwindow_, gc_, image_, x, y, x, y, uw, uh, False);
        } else {
            XPutImage(display_, xwindow_, gc_, image_, x, y, x, y, uw, uh);
        }
        // The server has read the image before it is written again.
        XSync(display_, False);
    }

    SDL_Window* window_;
    Display* display_;
    ::Window xwindow_;
    XVisualInfo visual_;
    GC gc_;
    ShmCalls shm_;
    bool shared_;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    int width_ = 0, height_ = 0;
    ScreenConverter converter_;
};

}  // namespace

std::unique_ptr<Presenter> makeXImagePresenter(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return nullptr;
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    if (!found) return nullptr;
    const XVisualInfo visual = found[0];
    XFree(found);
    // Colour channels in 32-bit pixels, what the converter writes. SDL gives
    // a deep-colour window a DirectColor visual, whose channel ramps it sets
    // straight, so its pixels read as true colour's.
    if ((visual.c_class != TrueColor && visual.c_class != DirectColor) || visual.depth > 32 || visual.depth <= 24)
        return nullptr;
    return std::make_unique<XImagePresenter>(window, display, info.info.x11.window, visual);
}

#else

std::unique_ptr<Presenter> makeXImagePresenter(SDL_Window* /*window*/) { return nullptr; }

#endif

}  // namespace korvel

// Presenting through an X image of the window's own visual, of the picture's
// size alone. Kept apart: Xlib's header brings in its macros.
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "display.h"
#include "presenter.h"

namespace korvel {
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

// The image holds the picture alone, at its scale: however large the window
// is made, the rest of it is black filled by the X server, and the image
// never grows past what the largest display shows.
class XImagePresenter final : public VersionTracking {
public:
    XImagePresenter(SDL_Window* window, Display* display, ::Window xwindow, const XVisualInfo& visual, int bytes)
        : window_(window),
          display_(display),
          xwindow_(xwindow),
          visual_(visual),
          bytes_(bytes),
          gc_(XCreateGC(display, xwindow, 0, nullptr)),
          shared_(localDisplay() && shm_.usable(display)) {
        XSetForeground(display_, gc_, pixel(0x000000));
    }
    ~XImagePresenter() override {
        release();
        XFreeGC(display_, gc_);
    }
    XImagePresenter(const XImagePresenter&) = delete;
    XImagePresenter& operator=(const XImagePresenter&) = delete;

    void present(const Screen& screen) override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        const SDL_Rect place = fitScreen(w, h, largestShownScale());
        const int scale = place.w / kScreenWidth;
        if (scale < 1) return;  // the window is never made smaller than the screen
        if (!image_ || scale != scale_) {
            release();
            if (!allocate(scale)) return cannotGet("the window's picture memory");
            damaged_ = true;
        }
        const bool repaint = damaged_;
        std::array<std::uint32_t, kPaletteSize> colours{};
        const auto rgb = screen.rgbPalette();
        std::transform(rgb.begin(), rgb.end(), colours.begin(), [this](std::uint32_t c) { return pixel(c); });
        const auto rows = converter_.update(
            screen, colours, {image_->data, image_->bytes_per_line / bytes_, scale, bytes_, Canvas::Stores::Measured});
        if (repaint) {
            blackAround(place, w, h);
            put(place, 0, place.h);
        } else if (!rows.empty()) {
            put(place, rows.first * scale, (rows.last - rows.first) * scale);
        }
        presented(screen);
    }

private:
    // 0xRRGGBB in the visual's pixels.
    std::uint32_t pixel(std::uint32_t rgb) const {
        return channel(rgb, 16, visual_.red_mask) | channel(rgb, 8, visual_.green_mask) |
               channel(rgb, 0, visual_.blue_mask);
    }

    // The window beyond the picture: the bands above and below, and the
    // bars beside it, in the protocol's 16-bit coordinates (a window's far
    // parts lie past them, where nothing can be drawn anyway).
    void blackAround(const SDL_Rect& place, int w, int h) {
        const auto side = [](int v) {
            return static_cast<unsigned short>(std::clamp(v, 0, int{std::numeric_limits<unsigned short>::max()}));
        };
        const auto at = [](int v) { return static_cast<short>(std::min(v, int{std::numeric_limits<short>::max()})); };
        const int below = place.y + place.h;
        std::array<XRectangle, 4> bars{{
            {0, 0, side(w), side(place.y)},
            {0, at(below), side(w), side(h - below)},
            {0, at(place.y), side(place.x), side(place.h)},
            {at(place.x + place.w), at(place.y), side(w - place.x - place.w), side(place.h)},
        }};
        XFillRectangles(display_, xwindow_, gc_, bars.data(), static_cast<int>(bars.size()));
    }

    bool allocate(int scale) {
        const auto width = static_cast<unsigned>(kScreenWidth * scale);
        const auto height = static_cast<unsigned>(kScreenHeight * scale);
        const int bits = bytes_ * 8;
        if (shared_) {
            image_ = shm_.create(display_, visual_.visual, static_cast<unsigned>(visual_.depth), ZPixmap, nullptr,
                                 &segment_, width, height);
            if (image_ && image_->bits_per_pixel == bits) {
                const auto size = static_cast<std::size_t>(image_->bytes_per_line) * height;
                segment_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
                void* at = segment_.shmid >= 0 ? shmat(segment_.shmid, nullptr, 0) : MAP_FAILED;
                if (at != MAP_FAILED) {  // shmat fails with the same (void*)-1
                    segment_.shmaddr = image_->data = static_cast<char*>(at);
                    segment_.readOnly = False;
                    attached_ = attach();
                    if (!attached_) {
                        shmdt(at);
                        image_->data = nullptr;
                    }
                }
                // Gone once both sides let go of it.
                if (segment_.shmid >= 0) shmctl(segment_.shmid, IPC_RMID, nullptr);
            }
            if (!attached_) release();
        }
        if (!image_) {
            image_ = XCreateImage(display_, visual_.visual, static_cast<unsigned>(visual_.depth), ZPixmap, 0, nullptr,
                                  width, height, bits, 0);
            if (!image_ || image_->bits_per_pixel != bits) {
                release();
                return false;
            }
            image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line), height));
            if (!image_->data) {
                release();
                return false;
            }
        }
        scale_ = scale;
        converter_.invalidate();
        return true;
    }

    // A server that cannot reach our memory (a client in another IPC
    // namespace, as in a container sharing the X socket) refuses the
    // attach: expected, and the picture then goes over the connection.
    bool attach() {
        static bool refused;
        refused = false;
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            refused = true;
            return 0;
        });
        shm_.attach(display_, &segment_);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return !refused;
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
        scale_ = 0;
    }

    // The picture's rows [first, first + count) where it lies in the window.
    void put(const SDL_Rect& place, int first, int count) {
        const auto uw = static_cast<unsigned>(place.w), uh = static_cast<unsigned>(count);
        if (attached_) {
            shm_.put(display_, xwindow_, gc_, image_, 0, first, place.x, place.y + first, uw, uh, False);
        } else {
            XPutImage(display_, xwindow_, gc_, image_, 0, first, place.x, place.y + first, uw, uh);
        }
        // The server has read the image before it is written again.
        XSync(display_, False);
    }

    SDL_Window* window_;
    Display* display_;
    ::Window xwindow_;
    XVisualInfo visual_;
    int bytes_;  // per pixel: 4, or 2 at depths 15 and 16
    GC gc_;
    ShmCalls shm_;
    bool shared_;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    int scale_ = 0;  // of the image
    ScreenConverter converter_;
};

// Bytes per pixel of the display's images at `depth`: 2 or 4, what the
// converter writes, else 0.
int bytesAtDepth(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bytes = 0;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth && (formats[i].bits_per_pixel == 16 || formats[i].bits_per_pixel == 32)) {
            bytes = formats[i].bits_per_pixel / 8;
        }
    }
    if (formats) XFree(formats);
    return bytes;
}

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
    // Colour channels in 16- or 32-bit pixels, what the converter writes.
    // SDL gives a deep-colour window a DirectColor visual, whose channel
    // ramps it sets straight, so its pixels read as true colour's.
    if (visual.c_class != TrueColor && visual.c_class != DirectColor) return nullptr;
    const int bytes = bytesAtDepth(display, visual.depth);
    if (bytes == 0) return nullptr;
    return std::make_unique<XImagePresenter>(window, display, info.info.x11.window, visual, bytes);
}

}  // namespace korvel

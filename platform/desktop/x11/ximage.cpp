// Presenting through an X image of the window's own visual, of the picture's
// size alone. Kept apart: Xlib's header brings in its macros.
#include <SDL_syswm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "display.h"
#include "presenter.h"
#include "xpicture.h"

namespace korvel {
namespace {

// An 8-bit channel value as the channel of `mask` rounds it, in place.
std::uint32_t channel(unsigned long v, unsigned long mask) {
    if (mask == 0) return 0;
    const int low = __builtin_ctzl(mask);
    const unsigned long top = mask >> low;
    return static_cast<std::uint32_t>(((v * top + 127) / 255) << low);
}

// Shared memory with the X server is only for a server on this machine.
bool localDisplay() {
    const char* name = std::getenv("DISPLAY");
    return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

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

ShmCalls::ShmCalls() : library_(SDL_LoadObject("libXext.so.6")) {
    if (!library_) return;
    query = reinterpret_cast<decltype(query)>(SDL_LoadFunction(library_, "XShmQueryExtension"));
    create = reinterpret_cast<decltype(create)>(SDL_LoadFunction(library_, "XShmCreateImage"));
    attach = reinterpret_cast<decltype(attach)>(SDL_LoadFunction(library_, "XShmAttach"));
    detach = reinterpret_cast<decltype(detach)>(SDL_LoadFunction(library_, "XShmDetach"));
    put = reinterpret_cast<decltype(put)>(SDL_LoadFunction(library_, "XShmPutImage"));
}

ShmCalls::~ShmCalls() {
    if (library_) SDL_UnloadObject(library_);
}

// Each of the smaller picture's pixels covers a box of whole screen pixels,
// the boxes tiling the screen; a pixel keeps the indices it covers and how
// many of each, so that a palette change costs a few sums a pixel.
void Reduction::count(const Screen& screen) {
    entries_.clear();
    starts_.assign(1, 0);
    std::vector<std::array<std::uint32_t, kPaletteSize>> row(static_cast<std::size_t>(w_));
    const auto& pixels = screen.pixels();
    for (int y = 0, out = 0; out < h_; ++out) {
        std::fill(row.begin(), row.end(), std::array<std::uint32_t, kPaletteSize>{});
        for (; y < kScreenHeight && y * h_ / kScreenHeight == out; ++y) {
            const std::uint8_t* in = &pixels[static_cast<std::size_t>(y) * kScreenWidth];
            for (int x = 0; x < kScreenWidth; ++x) ++row[static_cast<std::size_t>(x * w_ / kScreenWidth)][in[x]];
        }
        for (const auto& counts : row) {
            std::uint32_t n = 0;
            for (const std::uint32_t k : counts) n += k;
            for (std::uint32_t i = 0; i < kPaletteSize; ++i) {
                if (counts[i] != 0) entries_.push_back(i << kShareBits | (counts[i] * 65536u + n / 2) / n);
            }
            starts_.push_back(static_cast<std::uint32_t>(entries_.size()));
        }
    }
    pixelVersion_ = screen.pixelVersion();
    counted_ = true;
}

const std::vector<std::uint32_t>& Reduction::colours(const Screen& screen, int w, int h) {
    if (w != w_ || h != h_) {
        w_ = w;
        h_ = h;
        counted_ = false;
    }
    if (!counted_ || screen.pixelVersion() != pixelVersion_) count(screen);
    const auto rgb = screen.rgbPalette();
    colours_.resize(starts_.size() - 1);
    for (std::size_t p = 0; p + 1 < starts_.size(); ++p) {
        const std::uint32_t first = starts_[p], end = starts_[p + 1];
        // Most pixels cover one index alone.
        if (end - first == 1) {
            colours_[p] = rgb[entries_[first] >> kShareBits];
            continue;
        }
        std::uint32_t r = 0, g = 0, b = 0;
        for (std::uint32_t e = first; e < end; ++e) {
            const std::uint32_t c = rgb[entries_[e] >> kShareBits], w = entries_[e] & kShareMask;
            r += w * (c >> 16);
            g += w * ((c >> 8) & 0xFF);
            b += w * (c & 0xFF);
        }
        // The shares' rounding may sum a hair past the whole.
        const auto channel = [](std::uint32_t v) { return std::min<std::uint32_t>((v + 0x8000) >> 16, 0xFF); };
        colours_[p] = channel(r) << 16 | channel(g) << 8 | channel(b);
    }
    return colours_;
}

std::unique_ptr<XPicture> XPicture::of(Display* display, ::Window window, Visual* visual) {
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(visual);
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    if (!found) return nullptr;
    const XVisualInfo info = found[0];
    XFree(found);
    // Colour channels in 16- or 32-bit pixels, what the converter writes.
    // SDL gives a deep-colour window a DirectColor visual, whose channel
    // ramps it sets straight, so its pixels read as true colour's.
    if (info.c_class != TrueColor && info.c_class != DirectColor) return nullptr;
    const int bytes = bytesAtDepth(display, info.depth);
    if (bytes == 0) return nullptr;
    return std::unique_ptr<XPicture>(new XPicture(display, window, info, bytes));
}

XPicture::XPicture(Display* display, ::Window window, const XVisualInfo& visual, int bytes)
    : display_(display),
      window_(window),
      visual_(visual),
      bytes_(bytes),
      gc_(XCreateGC(display, window, 0, nullptr)),
      shared_(localDisplay() && shm_.usable(display)) {
    for (unsigned v = 0; v < red_.size(); ++v) {
        red_[v] = channel(v, visual_.red_mask);
        green_[v] = channel(v, visual_.green_mask);
        blue_[v] = channel(v, visual_.blue_mask);
    }
    XSetForeground(display_, gc_, pixel(0x000000));
}

XPicture::~XPicture() {
    release();
    XFreeGC(display_, gc_);
}

bool XPicture::show(const Screen& screen, int w, int h, int most, bool repaint) {
    const SDL_Rect place = fitScreen(w, h, most);
    if (place.w < 1 || place.h < 1) return true;  // nothing of the window to draw in
    const int scale = place.w >= kScreenWidth ? place.w / kScreenWidth : 0;
    if (!image_ || scale != scale_ || place.w != place_.w || place.h != place_.h) {
        release();
        if (!allocate(static_cast<unsigned>(place.w), static_cast<unsigned>(place.h))) return false;
        scale_ = scale;
        repaint = true;
    }
    place_ = place;
    if (repaint) blackAround(place, w, h);
    if (scale == 0) return showReduced(screen, place);
    std::array<std::uint32_t, kPaletteSize> colours{};
    const auto rgb = screen.rgbPalette();
    std::transform(rgb.begin(), rgb.end(), colours.begin(), [this](std::uint32_t c) { return pixel(c); });
    const auto rows = converter_.update(
        screen, colours, {image_->data, image_->bytes_per_line / bytes_, scale, bytes_, Canvas::Stores::Measured});
    if (repaint) {
        put(place, 0, place.h);
    } else if (!rows.empty()) {
        put(place, rows.first * scale, (rows.last - rows.first) * scale);
    }
    return true;
}

bool XPicture::showReduced(const Screen& screen, const SDL_Rect& place) {
    const auto& rgb = reduction_.colours(screen, place.w, place.h);
    for (int y = 0; y < place.h; ++y) {
        char* row = image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line;
        const std::uint32_t* in = &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(place.w)];
        for (int x = 0; x < place.w; ++x) {
            const std::uint32_t p = pixel(in[x]);
            if (bytes_ == 4) {
                std::memcpy(row + x * 4, &p, 4);
            } else {
                const auto p16 = static_cast<std::uint16_t>(p);
                std::memcpy(row + x * 2, &p16, 2);
            }
        }
    }
    put(place, 0, place.h);
    return true;
}

// The window beyond the picture: the bands above and below, and the bars
// beside it, in the protocol's 16-bit coordinates (a window's far parts lie
// past them, where nothing can be drawn anyway).
void XPicture::blackAround(const SDL_Rect& place, int w, int h) {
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
    XFillRectangles(display_, window_, gc_, bars.data(), static_cast<int>(bars.size()));
}

bool XPicture::allocate(unsigned width, unsigned height) {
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
    converter_.invalidate();
    return true;
}

// A server that cannot reach our memory (a client in another IPC
// namespace, as in a container sharing the X socket) refuses the attach:
// expected, and the picture then goes over the connection.
bool XPicture::attach() {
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

void XPicture::release() {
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
void XPicture::put(const SDL_Rect& place, int first, int count) {
    const auto uw = static_cast<unsigned>(place.w), uh = static_cast<unsigned>(count);
    if (attached_) {
        shm_.put(display_, window_, gc_, image_, 0, first, place.x, place.y + first, uw, uh, False);
    } else {
        XPutImage(display_, window_, gc_, image_, 0, first, place.x, place.y + first, uw, uh);
    }
    // The server has read the image before it is written again.
    XSync(display_, False);
}

namespace {

// The SDL window's presenter: its size from SDL, its scale at most what the
// largest display shows.
class XImagePresenter final : public VersionTracking {
public:
    XImagePresenter(SDL_Window* window, std::unique_ptr<XPicture> picture)
        : window_(window), picture_(std::move(picture)) {}

    void present(const Screen& screen) override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (!picture_->show(screen, w, h, largestShownScale(), damaged_)) {
            return cannotGet("the window's picture memory");
        }
        presented(screen);
    }

private:
    SDL_Window* window_;
    std::unique_ptr<XPicture> picture_;
};

}  // namespace

std::unique_ptr<Presenter> makeXImagePresenter(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return nullptr;
    auto picture = XPicture::of(display, info.info.x11.window, attributes.visual);
    if (!picture) return nullptr;
    return std::make_unique<XImagePresenter>(window, std::move(picture));
}

}  // namespace korvel

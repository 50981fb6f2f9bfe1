// Presenting on a Wayland window through buffers in shared memory: the
// screen converted straight into them at the window's scale in device
// pixels, handed to the compositor when a refresh of ours is due. SDL has no
// framebuffer of its own on Wayland.
#include <SDL_syswm.h>
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "display.h"
#include "presenter.h"

namespace korvel {
namespace {

struct QueueDeleter {
    void operator()(wl_event_queue* queue) const { wl_event_queue_destroy(queue); }
};

// One buffer the compositor may be reading until it says otherwise.
class ShmBuffer {
public:
    ShmBuffer(wl_shm* shm, int width, int height) : width_(width), height_(height) {
        const int stride = width * 4;
        size_ = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
        const int fd = memfd_create("korvel", MFD_CLOEXEC);
        if (fd < 0) return;
        if (ftruncate(fd, static_cast<off_t>(size_)) == 0) {
            void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (memory != MAP_FAILED) {
                memory_ = memory;
                wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size_));
                buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
                wl_shm_pool_destroy(pool);
                wl_buffer_add_listener(buffer_, &kListener, this);
                surface_.reset(
                    SDL_CreateRGBSurfaceWithFormatFrom(memory_, width, height, 32, stride, SDL_PIXELFORMAT_RGB888));
            }
        }
        close(fd);
    }
    ~ShmBuffer() {
        if (buffer_) wl_buffer_destroy(buffer_);
        if (memory_) munmap(memory_, size_);
    }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    bool usable() const { return buffer_ && surface_; }
    bool fits(int width, int height) const { return width == width_ && height == height_; }
    bool busy() const { return busy_; }
    void handOver() { busy_ = true; }
    wl_buffer* buffer() const { return buffer_; }
    SDL_Surface* surface() const { return surface_.get(); }
    // What the buffer holds: the screen as it last converted into it.
    ScreenConverter converter;
    bool stale = true;  // bars and picture to draw afresh

private:
    static void onRelease(void* data, wl_buffer* /*buffer*/) { static_cast<ShmBuffer*>(data)->busy_ = false; }
    static constexpr wl_buffer_listener kListener = {onRelease};

    int width_, height_;
    std::size_t size_ = 0;
    void* memory_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    SurfaceHandle surface_;
    bool busy_ = false;
};

struct Globals {
    wl_shm* shm = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t /*version*/) {
    auto* globals = static_cast<Globals*>(data);
    if (std::string_view(interface) == wl_shm_interface.name && !globals->shm) {
        globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}
void onGlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

class ShmPresenter final : public VersionTracking {
public:
    ShmPresenter(SDL_Window* window, wl_display* display, wl_surface* surface)
        : window_(window), display_(display), surface_(surface), queue_(wl_display_create_queue(display)) {
        // Our objects' events go to a queue of our own, which SDL never
        // dispatches, and we only ever dispatch what has already arrived.
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_.get());
        registry_ = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_registry_add_listener(registry_, &kRegistryListener, &globals_);
        // Fails only with the connection.
        if (wl_display_roundtrip_queue(display, queue_.get()) < 0) connectionLost();
    }
    ~ShmPresenter() override {
        buffers_ = {};
        if (globals_.shm) wl_shm_destroy(globals_.shm);
        wl_registry_destroy(registry_);
    }
    ShmPresenter(const ShmPresenter&) = delete;
    ShmPresenter& operator=(const ShmPresenter&) = delete;

    bool usable() const { return globals_.shm != nullptr; }

    void present(const Screen& screen) override {
        wl_display_dispatch_queue_pending(display_, queue_.get());
        int w = 0, h = 0, points = 0, unused = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        SDL_GetWindowSize(window_, &points, &unused);
        const int bufferScale = points > 0 ? std::max(1, w / points) : 1;
        ShmBuffer* target = freeBuffer(w, h);
        if (!target) return;  // the compositor holds them all: the next refresh
        SDL_Surface* surface = target->surface();
        const SDL_Rect place = fitScreen(w, h);
        const int scale = place.w / kScreenWidth;
        const bool direct = scale >= 1 && place.w == kScreenWidth * scale && place.h == kScreenHeight * scale;
        const bool repaint = target->stale || damaged_;
        if (repaint) {
            SDL_FillRect(surface, nullptr, 0);
            target->converter.invalidate();
            target->stale = false;
        }
        ScreenConverter::Rows rows;
        if (direct) {
            auto* origin = static_cast<std::uint8_t*>(surface->pixels) + place.y * surface->pitch + place.x * 4;
            rows = target->converter.update(screen, screen.rgbPalette(),
                                            {origin, surface->pitch / 4, scale, 4, Canvas::Stores::Measured});
            rows = {rows.first * scale, rows.last * scale};
        } else {
            rows = blitScaled(screen, surface, place);
        }
        // Each buffer catches up on every change since it was last shown,
        // which covers every change since the last frame.
        if (version() >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) wl_surface_set_buffer_scale(surface_, bufferScale);
        wl_surface_attach(surface_, target->buffer(), 0, 0);
        if (repaint) {
            damageRows(0, h, w, bufferScale);
        } else if (!rows.empty()) {
            damageRows(place.y + rows.first, place.y + rows.last, w, bufferScale);
        }
        wl_surface_commit(surface_);
        target->handOver();
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) connectionLost();
        // The window's damage is every buffer's; a buffer drawn afresh for
        // its own sake leaves the others as they were.
        if (damaged_) {
            for (auto& buffer : buffers_) {
                if (buffer && buffer.get() != target) buffer->stale = true;
            }
        }
        presented(screen);
    }

private:
    static constexpr int kBuffers = 3;

    // A buffer of w x h the compositor has let go of, made if need be.
    ShmBuffer* freeBuffer(int w, int h) {
        for (auto& buffer : buffers_) {
            if (buffer && !buffer->busy() && !buffer->fits(w, h)) buffer.reset();
        }
        for (auto& buffer : buffers_) {
            if (buffer && !buffer->busy()) return buffer.get();
        }
        for (auto& buffer : buffers_) {
            if (buffer) continue;
            buffer = std::make_unique<ShmBuffer>(globals_.shm, w, h);
            if (!buffer->usable()) {
                buffer.reset();
                cannotGet("the window's picture memory");
                return nullptr;
            }
            return buffer.get();
        }
        return nullptr;
    }

    // What the surface may be asked, by the compositor's version SDL bound.
    std::uint32_t version() const { return wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)); }

    void damageRows(int first, int last, int width, int bufferScale) {
        if (version() >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
            wl_surface_damage_buffer(surface_, 0, first, width, last - first);
        } else {
            const int top = first / bufferScale;
            wl_surface_damage(surface_, 0, top, width / bufferScale, (last + bufferScale - 1) / bufferScale - top);
        }
    }

    // A window smaller than the screen: convert at 1x and let SDL scale.
    ScreenConverter::Rows blitScaled(const Screen& screen, SDL_Surface* surface, const SDL_Rect& place) {
        if (!shadow_) {
            shadow_.reset(SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_RGB888));
            if (!shadow_) {
                cannotGet("memory for converting the picture");
                return {};
            }
        }
        shadowConverter_.update(screen, screen.rgbPalette(), {shadow_->pixels, shadow_->pitch / 4, 1});
        SDL_Rect target = place;
        SDL_BlitScaled(shadow_.get(), nullptr, surface, &target);
        return {0, place.h};
    }

    SDL_Window* window_;
    wl_display* display_;
    wl_surface* surface_;
    std::unique_ptr<wl_event_queue, QueueDeleter> queue_;
    wl_registry* registry_ = nullptr;
    Globals globals_;
    std::array<std::unique_ptr<ShmBuffer>, kBuffers> buffers_;
    SurfaceHandle shadow_;
    ScreenConverter shadowConverter_;
};

}  // namespace

std::unique_ptr<Presenter> makeWaylandPresenter(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    auto presenter = std::make_unique<ShmPresenter>(window, info.info.wl.display, info.info.wl.surface);
    if (!presenter->usable()) return nullptr;
    return presenter;
}

}  // namespace korvel

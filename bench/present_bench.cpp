// Presenting one refresh: the default picture converted from palette
// indices to colours and handed to the display, against a plain memcpy of
// the same 640 x 480 x 4 bytes (the floor), measured in the same run.
//
// Without a display only the conversion is measured. With one (the driver
// runs this under Xvfb) also the upload: the window's framebuffer as the
// program presents it when there is no GPU, and a streaming texture on SDL's
// software renderer, the path taken where there is a GPU.
//
//     present_bench [ROUNDS]
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics.h"
#include "screen.h"
#include "screenstate.h"
#include "sdl_window.h"
#include "spiral.h"

namespace {

using korvel::Canvas;
using korvel::kScreenHeight;
using korvel::kScreenWidth;
using korvel::Screen;
using korvel::ScreenConverter;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPixels = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;
constexpr std::size_t kBytes = kPixels * sizeof(std::uint32_t);
constexpr double kGoalMs = 0.5;

const spirt kDefaults[3] = {{0, 25, 4, -270, 1}, {25, 60, 6, -180, -1}, {60, 100, 6, -180, 1}};

// 16-byte aligned, as the window's framebuffer is.
struct Buffer {
    Buffer() : data(static_cast<std::uint32_t*>(std::aligned_alloc(64, kBytes))) { std::memset(data, 0, kBytes); }
    ~Buffer() { std::free(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::uint32_t* data;
};

// Keeps the compiler from dropping stores nobody reads.
inline void escape(void* p) { __asm__ volatile("" : : "g"(p) : "memory"); }

// The animation's palette steps, in its order: light one index, darken the
// one seven further on.
class Stepper {
public:
    explicit Stepper(Screen& screen) : screen_(screen) {}
    void step() {
        screen_.setPaletteEntry(col_, 63);
        screen_.setPaletteEntry((col_ + 6) % 14 + 1, 0);
        col_ = col_ % 14 + 1;
    }

private:
    Screen& screen_;
    int col_ = 1;
};

// A new picture as far as a presenter can tell: the same pixels, a new
// version.
void touchPixels(Screen& screen) { screen.putPixel(0, 0, screen.pixel(0, 0)); }

struct Case {
    std::string name;
    std::function<void()> prepare;  // untimed, before each frame
    std::function<void()> run;      // one frame
    bool goal;                      // held to the per-frame goal
    std::vector<double> ms;
    double median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void runRounds(std::vector<Case>& cases, int rounds, int frames) {
    for (int r = 0; r < rounds; ++r) {
        for (Case& c : cases) {
            // One frame untimed: the first after another case catches up
            // with what that one changed.
            if (c.prepare) c.prepare();
            c.run();
            for (int f = 0; f < frames; ++f) {
                if (c.prepare) c.prepare();
                const auto t0 = Clock::now();
                c.run();
                const auto t1 = Clock::now();
                c.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        }
    }
}

void printTable(const char* title, const std::vector<Case>& cases, double floor) {
    std::printf("%s\n\n", title);
    std::printf("| case | median ms | worst ms | × memcpy floor | goal | met |\n");
    std::printf("|---|---:|---:|---:|---|---|\n");
    for (const Case& c : cases) {
        const double m = c.median();
        std::printf("| %s | %.3f | %.3f | %.2f | %s | %s |\n", c.name.c_str(), m, c.worst(), m / floor,
                    c.goal ? "≤ 0.5 ms" : "", c.goal ? (m <= kGoalMs ? "yes" : "NO") : "");
    }
    std::printf("\n");
}

// How many of a canvas's pixels differ from the pattern it was filled with.
std::size_t changedPixels(const std::uint32_t* canvas, std::uint32_t pattern) {
    return static_cast<std::size_t>(
        std::count_if(canvas, canvas + kPixels, [&](std::uint32_t p) { return p != pattern; }));
}

// Conversion alone, into memory of our own, at 1x.
void conversion(Screen& screen, int rounds) {
    Buffer src, dst, plain, shared, measured;
    std::memset(src.data, 0x5A, kBytes);
    ScreenConverter toPlain, toShared, toMeasured;
    Stepper stepper(screen);
    const Canvas plainCanvas{plain.data, kScreenWidth, 1};
    const Canvas sharedCanvas{shared.data, kScreenWidth, 1, 4, Canvas::Stores::Streaming};
    const Canvas measuredCanvas{measured.data, kScreenWidth, 1, 4, Canvas::Stores::Measured};
    const auto toMeasuredCanvas = [&] {
        toMeasured.update(screen, screen.rgbPalette(), measuredCanvas);
        escape(measured.data);
    };
    const auto toPlainCanvas = [&] {
        toPlain.update(screen, screen.rgbPalette(), plainCanvas);
        escape(plain.data);
    };
    const auto toSharedCanvas = [&] {
        toShared.update(screen, screen.rgbPalette(), sharedCanvas);
        escape(shared.data);
    };

    std::vector<Case> cases = {
        {"floor: memcpy 640×480×4 bytes",
         nullptr,
         [&] {
             std::memcpy(dst.data, src.data, kBytes);
             escape(dst.data);
         },
         false,
         {}},
        {"new picture, ordinary stores (texture path)", [&] { touchPixels(screen); }, toPlainCanvas, true, {}},
        {"new picture, streaming stores", [&] { touchPixels(screen); }, toSharedCanvas, false, {}},
        {"new picture, the kind timed as faster (window path)",
         [&] { touchPixels(screen); },
         toMeasuredCanvas,
         true,
         {}},
        {"palette step, ordinary stores", [&] { stepper.step(); }, toPlainCanvas, true, {}},
        {"palette step, streaming stores", [&] { stepper.step(); }, toSharedCanvas, false, {}},
        {"palette step, the kind timed as faster (window path)", [&] { stepper.step(); }, toMeasuredCanvas, true, {}},
        {"nothing changed", nullptr, toPlainCanvas, false, {}},
    };
    runRounds(cases, rounds, 20);
    printTable("Conversion at 1x, default picture (median of all frames)", cases, cases[0].median());
    const Canvas::Stores chosen = toMeasured.chosenStores();
    std::printf("The window path's timing of the first conversions chose %s stores here.\n\n",
                chosen == Canvas::Stores::Streaming  ? "streaming"
                : chosen == Canvas::Stores::Ordinary ? "ordinary"
                                                     : "(not yet) either kind of");

    // What a palette step rewrites, and that an unchanged screen rewrites
    // nothing: the canvas is overwritten with a pattern no palette colour
    // has, so any pixel the converter writes shows.
    constexpr std::uint32_t kPattern = 0xDEADBEEF;
    toPlain.update(screen, screen.rgbPalette(), plainCanvas);
    std::fill(plain.data, plain.data + kPixels, kPattern);
    const auto idle = toPlain.update(screen, screen.rgbPalette(), plainCanvas);
    const std::size_t idleWritten = changedPixels(plain.data, kPattern);
    stepper.step();
    const auto stepped = toPlain.update(screen, screen.rgbPalette(), plainCanvas);
    const std::size_t stepWritten = changedPixels(plain.data, kPattern);
    toPlain.invalidate();

    std::printf("What is converted (1x)\n\n");
    std::printf(
        "| frame | rows reported | pixels written | of the screen | goal | met |\n|---|---:|---:|---:|---|---|\n");
    std::printf("| nothing changed | %d | %zu | %.1f %% | 0 pixels | %s |\n", idle.last - idle.first, idleWritten,
                100.0 * static_cast<double>(idleWritten) / kPixels, idle.empty() && idleWritten == 0 ? "yes" : "NO");
    std::printf("| one palette step | %d | %zu | %.1f %% | | |\n\n", stepped.last - stepped.first, stepWritten,
                100.0 * static_cast<double>(stepWritten) / kPixels);
}

// Starts SDL's video as the program does: no signal handlers of SDL's, and
// the window's framebuffer in shared memory rather than through a renderer.
bool startVideo() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void pump() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// How the program's window shows the screen: through a renderer's texture,
// or straight into the window's framebuffer when it has no renderer.
std::string presentPath() {
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (!w || std::strcmp(SDL_GetWindowTitle(w), "KORVEL") != 0) continue;
        SDL_Renderer* r = SDL_GetRenderer(w);
        if (!r) return "the window's framebuffer, no renderer";
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(r, &info);
        return std::string("a texture on the renderer \"") + (info.name ? info.name : "?") + "\"";
    }
    return "unknown";
}

// The whole present of the program's own window: conversion, then the
// window's framebuffer handed to the X server (which copies it out of
// shared memory before it answers).
void windowPresent(Screen& screen, int rounds) {
    std::unique_ptr<korvel::Window> window = korvel::Window::open();
    if (!window) {
        std::printf("The program's window: could not be opened (%s)\n\n", SDL_GetError());
        return;
    }
    for (int i = 0; i < 30; ++i) {
        pump();
        window->present(screen);
        SDL_Delay(5);
    }
    Buffer src, dst;
    Stepper stepper(screen);
    std::vector<Case> cases = {
        {"floor: memcpy 640×480×4 bytes",
         nullptr,
         [&] {
             std::memcpy(dst.data, src.data, kBytes);
             escape(dst.data);
         },
         false,
         {}},
        {"new picture: convert + show",
         [&] {
             pump();
             touchPixels(screen);
         },
         [&] { window->present(screen); },
         true,
         {}},
        {"palette step: convert + show",
         [&] {
             pump();
             stepper.step();
         },
         [&] { window->present(screen); },
         true,
         {}},
    };
    runRounds(cases, rounds, 20);

    // The backend asks due() before presenting: after a present with
    // nothing changed since, it must say no.
    window->present(screen);
    int due = 0;
    for (int i = 0; i < 1000; ++i) due += window->due(screen) ? 1 : 0;
    stepper.step();
    const bool dueAfterStep = window->due(screen);

    SDL_version v;
    SDL_GetVersion(&v);
    char title[256];
    std::snprintf(title, sizeof title,
                  "The program's window (SDL %d.%d.%d, video driver %s, shown through %s): conversion and hand-over to "
                  "the display",
                  v.major, v.minor, v.patch, SDL_GetCurrentVideoDriver(), presentPath().c_str());
    printTable(title, cases, cases[0].median());
    std::printf("| check | result | goal | met |\n|---|---|---|---|\n");
    std::printf("| due() after a present, nothing changed | %d of 1000 calls say due | 0 | %s |\n", due,
                due == 0 ? "yes" : "NO");
    std::printf("| due() after a palette step | %s | due | %s |\n\n", dueAfterStep ? "due" : "not due",
                dueAfterStep ? "yes" : "NO");
}

// The texture path on SDL's software renderer: conversion into a shadow at
// 1x, the changed rows uploaded into a streaming texture.
void texturePresent(Screen& screen, int rounds) {
    SDL_Window* win = SDL_CreateWindow("present_bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kScreenWidth,
                                       kScreenHeight, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                        kScreenWidth, kScreenHeight)
                                    : nullptr;
    if (!texture) {
        std::printf("Streaming texture on the software renderer: not available (%s)\n\n", SDL_GetError());
        if (renderer) SDL_DestroyRenderer(renderer);
        if (win) SDL_DestroyWindow(win);
        return;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    std::vector<std::uint32_t> shadow(kPixels);
    ScreenConverter converter;
    Stepper stepper(screen);
    Buffer src, dst;
    auto frame = [&] {
        const auto rows = converter.update(screen, screen.rgbPalette(), {shadow.data(), kScreenWidth, 1});
        if (rows.empty()) return;
        const SDL_Rect band{0, rows.first, kScreenWidth, rows.last - rows.first};
        SDL_UpdateTexture(texture, &band, shadow.data() + static_cast<std::size_t>(rows.first) * kScreenWidth,
                          kScreenWidth * static_cast<int>(sizeof(std::uint32_t)));
    };
    std::vector<Case> cases = {
        {"floor: memcpy 640×480×4 bytes",
         nullptr,
         [&] {
             std::memcpy(dst.data, src.data, kBytes);
             escape(dst.data);
         },
         false,
         {}},
        {"upload alone: whole texture",
         nullptr,
         [&] { SDL_UpdateTexture(texture, nullptr, shadow.data(), kScreenWidth * 4); },
         false,
         {}},
        {"new picture: convert + upload", [&] { touchPixels(screen); }, frame, true, {}},
        {"palette step: convert + upload", [&] { stepper.step(); }, frame, true, {}},
        {"nothing changed: convert + upload", nullptr, frame, false, {}},
    };
    runRounds(cases, rounds, 20);
    char title[160];
    std::snprintf(
        title, sizeof title,
        "Streaming texture, renderer \"%s\" (the path a GPU renderer takes; its draw and present are not counted)",
        info.name ? info.name : "?");
    printTable(title, cases, cases[0].median());
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(win);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;

    // The default picture as a run leaves it, drawn straight into the
    // screen state; no backend is opened for that.
    Screen& screen = korvel::activeScreen();
    screen.reset();
    palettetype pal;
    PreparePalette(&pal);
    for (const spirt& s : kDefaults) DrawSpiral(s, kScreenHeight, kScreenWidth / 2, kScreenHeight / 2);

    conversion(screen, rounds);

    if (!std::getenv("DISPLAY")) {
        std::printf("No DISPLAY: the window and texture uploads were not measured.\n");
        return 0;
    }
    if (!startVideo()) {
        std::printf("SDL video could not start (%s): uploads not measured.\n", SDL_GetError());
        return 0;
    }
    windowPresent(screen, rounds);
    texturePresent(screen, rounds);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return 0;
}

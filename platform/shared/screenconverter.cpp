/*
 * Turns the screen's palette indexes into 16- or 32-bit pixels on a canvas, each enlarged to a
 * square block, and redoes only what a palette change touched while the pixels stayed the same.
 * update picks the runs and the kind of store, then passes both through convert and
 * convertAtScale, which fix the pixel type and scale, to convertScreen and writeRun. The time
 * taken feeds the trials that streamNext reads on a later call. The converter remembers the pixel
 * version and colours it last wrote, so the canvas must still hold that picture.
 */
#include "screenconverter.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

namespace {

// Writes one run of source pixels as scale x scale blocks. The usual scales
// are template arguments so the loops unroll; 0 takes it from `scale`.
template <class Pixel, int Scale, bool Stream>
inline void writeRun(const std::uint8_t* src, const Pixel* __restrict colours, Pixel* __restrict dst, int pitch,
                     int scale) {
    constexpr int kRun = ScreenConverter::kRun;
    if (Scale > 0) scale = Scale;
#if defined(__SSE2__)
    // The row buffer needs its size at compile time, so a scale known only at run time takes the
    // ordinary path below.
    if constexpr (Stream && Scale > 0) {
        // One row of the run, then streamed to each of its scale rows; the
        // run is a whole number of 16-byte blocks at every scale here.
        constexpr auto kScale = static_cast<std::size_t>(Scale);
        constexpr std::size_t kWidth = ScreenConverter::kRun * kScale;
        constexpr std::size_t kPerBlock = 16 / sizeof(Pixel);
        alignas(16) std::array<Pixel, kWidth> row;
        // At scale 3, pixel i of the run fills columns 3i to 3i + 2 of this row.
        for (std::size_t i = 0; i < ScreenConverter::kRun; ++i) {
            for (std::size_t dx = 0; dx < kScale; ++dx) row[i * kScale + dx] = colours[src[i]];
        }
        for (int dy = 0; dy < Scale; ++dy) {
            auto* out = reinterpret_cast<__m128i*>(dst + dy * pitch);
            for (std::size_t b = 0; b < kWidth / kPerBlock; ++b) {
                // This store faults on an address that is not a multiple of 16, so streamNext
                // checks the canvas's start and pitch before choosing it.
                _mm_stream_si128(out + b, _mm_load_si128(reinterpret_cast<const __m128i*>(row.data()) + b));
            }
        }
        return;
    }
#endif
    for (int i = 0; i < kRun; ++i) {
        const Pixel c = colours[src[i]];
        for (int dx = 0; dx < scale; ++dx) dst[i * scale + dx] = c;
    }
    const auto bytes = static_cast<std::size_t>(kRun * scale) * sizeof(Pixel);
    // Row 0 is already written, so scale 1 copies nothing. The pitch counts pixels, not bytes,
    // since dst points to Pixel.
    for (int dy = 1; dy < scale; ++dy) std::memcpy(dst + dy * pitch, dst, bytes);
}

// Which runs to convert: those whose colours (bit i: holds index i) meet
// `changed`; every run when there are no run colours.
struct Selection {
    const std::uint16_t* runColours;
    std::uint16_t changed;
};

struct Converted {
    ScreenConverter::Rows rows;
    int runs = 0;
};

// Converts the selected runs of the screen into the canvas; gives the rows
// it wrote and how many runs.
template <class Pixel, int Scale, bool Stream>
Converted convertScreen(const std::uint8_t* pixels, const std::uint32_t* colours32, const Canvas& canvas,
                        const Selection& selection) {
    constexpr int kRun = ScreenConverter::kRun;
    std::array<Pixel, kPaletteSize> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<Pixel>(colours32[i]);
    // Starts as an empty range, first past last, so the first row written sets both ends.
    Converted out{{kScreenHeight, 0}, 0};
    const int scale = Scale > 0 ? Scale : canvas.scale;
    auto* const canvasPixels = static_cast<Pixel*>(canvas.pixels);
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* src = pixels + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        Pixel* dst = canvasPixels + static_cast<std::ptrdiff_t>(y) * scale * canvas.pitch;
        const std::uint16_t* runColours =
            selection.runColours ? selection.runColours + static_cast<std::ptrdiff_t>(y) * ScreenConverter::kRunsPerRow
                                 : nullptr;
        int runs = 0;
        for (int x = 0; x < kScreenWidth; x += kRun) {
            if (runColours && !(runColours[x / kRun] & selection.changed)) continue;
            writeRun<Pixel, Scale, Stream>(src + x, colours.data(), dst + x * scale, canvas.pitch, scale);
            ++runs;
        }
        if (runs > 0) {
            // The range is one span with its end excluded: if only rows 10 and 12 are written, it
            // is 10 to 13 and takes in the untouched row 11.
            out.rows.first = std::min(out.rows.first, y);
            out.rows.last = y + 1;
            out.runs += runs;
        }
    }
#if defined(__SSE2__)
    if constexpr (Stream) _mm_sfence();  // the streamed stores land before the reader is told
#endif
    return out;
}

template <class Pixel, bool Stream>
Converted convertAtScale(const std::uint8_t* pixels, const std::uint32_t* colours, const Canvas& canvas,
                         const Selection& selection) {
    switch (canvas.scale) {
    case 1:
        return convertScreen<Pixel, 1, Stream>(pixels, colours, canvas, selection);
    case 2:
        return convertScreen<Pixel, 2, Stream>(pixels, colours, canvas, selection);
    case 3:
        return convertScreen<Pixel, 3, Stream>(pixels, colours, canvas, selection);
    case 4:
        return convertScreen<Pixel, 4, Stream>(pixels, colours, canvas, selection);
    default:
        // Any other scale is read from the canvas at run time and uses ordinary stores, which
        // agrees with streamNext refusing it.
        return convertScreen<Pixel, 0, false>(pixels, colours, canvas, selection);
    }
}

Converted convert(const std::uint8_t* pixels, const std::uint32_t* colours, const Canvas& canvas,
                  const Selection& selection, bool stream) {
    if (canvas.bytes == 2) {
        return stream ? convertAtScale<std::uint16_t, true>(pixels, colours, canvas, selection)
                      : convertAtScale<std::uint16_t, false>(pixels, colours, canvas, selection);
    }
    return stream ? convertAtScale<std::uint32_t, true>(pixels, colours, canvas, selection)
                  : convertAtScale<std::uint32_t, false>(pixels, colours, canvas, selection);
}

}  // namespace

ScreenConverter::Rows ScreenConverter::update(const Screen& screen,
                                              const std::array<std::uint32_t, kPaletteSize>& colours,
                                              const Canvas& canvas) {
    const bool all = !valid_ || screen.pixelVersion() != pixelVersion_;
    std::uint16_t changed = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Bit i stands for palette entry i: changes to entries 3 and 5 give 0x28. A run holding 0
        // and 5 has 0x21 and is converted; one holding only 0 has 0x01 and is skipped.
        if (colours[i] != colours_[i]) changed = static_cast<std::uint16_t>(changed | 1u << i);
    }
    if (!all && changed == 0) return {};

    // A palette step changes a few entries: only the runs of pixels holding
    // them need converting, which the run colours tell at a glance.
    Selection selection{nullptr, changed};
    if (!all) {
        // Found once per pixel version, so a series of palette steps over the same picture scans
        // the pixels only the first time.
        if (!runColoursValid_ || runColoursVersion_ != screen.pixelVersion()) findRunColours(screen);
        selection.runColours = runColours_.data();
    }

    const bool stream = streamNext(canvas);
    const auto start = std::chrono::steady_clock::now();
    const Converted out = convert(screen.pixels().data(), colours.data(), canvas, selection, stream);
    if (canvas.stores == Canvas::Stores::Measured) timed(stream, std::chrono::steady_clock::now() - start, out.runs);
    valid_ = true;
    pixelVersion_ = screen.pixelVersion();
    colours_ = colours;
    // A changed colour that no pixel uses converts no run, and the caller then gets the same empty
    // result as for no change.
    return out.rows.empty() ? Rows{} : out.rows;
}

bool ScreenConverter::streamNext(const Canvas& canvas) {
#if defined(__SSE2__)
    // Streaming stores need 16-byte aligned rows.
    const bool aligned = reinterpret_cast<std::uintptr_t>(canvas.pixels) % 16 == 0 &&
                         (canvas.pitch * canvas.bytes) % 16 == 0 && canvas.scale >= 1 && canvas.scale <= 4;
    if (!aligned || canvas.stores == Canvas::Stores::Ordinary) return false;
    if (canvas.stores == Canvas::Stores::Streaming) return true;
    // Timings hold only for the memory, pitch and scale they were taken on, so a different canvas
    // starts the trials again.
    if (trials_.pixels != canvas.pixels || trials_.pitch != canvas.pitch || trials_.scale != canvas.scale) {
        trials_ = StoreTrials{canvas.pixels, canvas.pitch, canvas.scale, {}, {}};
    }
    const Canvas::Stores chosen = chosenStores();
    if (chosen != Canvas::Stores::Measured) return chosen == Canvas::Stores::Streaming;
    // From counts 0 and 0 the ordinary store goes first, then at 1 and 0 the streaming one, and so
    // on.
    return trials_.count[1] < trials_.count[0];  // by turns until both are timed
#else
    (void)canvas;
    return false;
#endif
}

// Keeps the best time per run for each kind of store, so a small palette update compares with a
// full conversion: 60,000 ns over 1,200 runs counts as 50 ns. The minimum keeps one interrupted
// conversion from spoiling the result. Zero runs would divide by zero, and are no trial.
void ScreenConverter::timed(bool stream, std::chrono::nanoseconds took, int runs) {
    if (runs == 0 || chosenStores() != Canvas::Stores::Measured) return;
    const double perRun = static_cast<double>(took.count()) / runs;
    auto& count = trials_.count[stream ? 1 : 0];
    auto& best = trials_.best[stream ? 1 : 0];
    best = count == 0 ? perRun : std::min(best, perRun);
    ++count;
}

// Measured here means undecided, until both kinds have kTrials timings; a tie goes to ordinary
// stores.
Canvas::Stores ScreenConverter::chosenStores() const {
    if (trials_.count[0] < kTrials || trials_.count[1] < kTrials) return Canvas::Stores::Measured;
    return trials_.best[1] < trials_.best[0] ? Canvas::Stores::Streaming : Canvas::Stores::Ordinary;
}

void ScreenConverter::findRunColours(const Screen& screen) {
    const std::uint8_t* p = screen.pixels().data();
    for (std::uint16_t& run : runColours_) {
        unsigned bits = 0;
        // A run holding indexes 0, 7 and 15 gives 0x8081, however often each occurs.
        for (int i = 0; i < kRun; ++i) bits |= 1u << p[i];
        run = static_cast<std::uint16_t>(bits);
        p += kRun;
    }
    runColoursValid_ = true;
    runColoursVersion_ = screen.pixelVersion();
}

}  // namespace korvel

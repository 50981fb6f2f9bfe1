// The pictures that carry the settings: F12's PNG with its text chunk, read
// back by libpng and by the reader --settings-from uses, and Shift+F12's
// animation, taken apart chunk by chunk: every frame is the run's screen at
// its step, the delays add up to one palette cycle and it loops for ever.
#include <gtest/gtest.h>
#include <libpng16/png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "graphics.h"
#include "headless.h"
#include "png.h"
#include "runcycle.h"
#include "spiral.h"

namespace {

using korvel::headless::screen;

// Writes pictures with writePng and writeAnimation and reads them back by separate routes:
// libpng's text functions, the program's readPngText, and a chunk parser written out here. For the
// reader's harder cases, pngChunk and pngWith build files byte by byte. The animation test runs
// AnimatePalette on the headless screen, makes the file from inside a refresh, lets the run go on
// for one more cycle and compares each frame with the palette recorded at its refresh. The last
// cases check the cycle's arithmetic and which palettes count as a run.
constexpr const char* kText = "k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw";

// CTest runs every case in a process of its own, side by side with the
// others: each process's files get names of their own.
std::string tempPath(const char* name) { return ::testing::TempDir() + std::to_string(getpid()) + "-" + name; }

// libpng's own reading of a file's text chunks, as keyword and text.
bool texts(png_structp png, png_infop info, std::FILE* file, std::map<std::string, std::string>& out) {
    // libpng reports a fatal error by jumping back to this point, which then gives false. The
    // function holding setjmp must still be running when that happens, so the reading is done
    // here, while textsOf owns the structures and frees them either way.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // Reads up to the first image data, so a text placed after the image would not be found.
    png_read_info(png, info);
    png_textp t = nullptr;
    const int n = png_get_text(png, info, &t, nullptr);
    // The strings belong to info and are copied before textsOf destroys it. A repeated keyword
    // keeps its last text.
    for (int i = 0; i < n; ++i) out[t[i].key] = t[i].text;
    return true;
}

// A file that cannot be opened gives an empty map, which the caller's check on the count turns
// into a failure.
std::map<std::string, std::string> textsOf(const std::string& path) {
    std::map<std::string, std::string> out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    EXPECT_TRUE(texts(png, info, file, out));
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the data can be read back on the
// next line.
void writeAll(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

class ShareTest : public ::testing::Test {
protected:
    // Starts each case from a fresh screen in the 640 x 480 mode.
    void SetUp() override {
        korvel::headless::reset();
        int d = VGA, m = VGAHI;
        initgraph(&d, &m, "");
    }
};

TEST_F(ShareTest, ScreenshotCarriesTheSettingsForLibpngAndTheReader) {
    const std::string path = tempPath("settings.png");
    ASSERT_TRUE(korvel::writePng(screen(), path.c_str(), kText));
    const auto found = textsOf(path);
    ASSERT_EQ(found.count(korvel::kSettingsKeyword), 1u);
    EXPECT_EQ(found.at(korvel::kSettingsKeyword), kText);
    std::string why;
    // The result is optional; when it is empty, why holds the reason.
    const auto text = korvel::readPngText(path.c_str(), korvel::kSettingsKeyword, why);
    ASSERT_TRUE(text.has_value()) << why;
    EXPECT_EQ(*text, kText);
}

// A PNG chunk as it is in the file: length, type, data, CRC.
std::string pngChunk(const char* type, const std::string& data) {
    std::string out;
    const auto length = static_cast<std::uint32_t>(data.size());
    // Most significant byte first, and counting the data alone: an IHDR's 13 bytes give 0, 0, 0,
    // 13.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
    // The checksum covers the type and the data, but not the length.
    const std::string body = type + data;
    out += body;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift);
    return out;
}

std::string zlibbed(const std::string& text) {
    // compress needs room for the worst case and then sets size to what it used; without the
    // resize below, the unused zeros would end up in the chunk.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
             static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

// A 1 x 1 grey picture with these chunks before its image.
std::string pngWith(const std::string& chunks) {
    const std::string header("\x89PNG\r\n\x1a\n", 8);
    // The count 13 is needed because the string would otherwise end at its first zero byte. The
    // bytes are width 1, height 1, depth 8, grey, and zeros for compression, filter and interlace.
    const std::string ihdr("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13);
    // The image is two bytes before compression: the row's filter byte and one black pixel.
    return header + pngChunk("IHDR", ihdr) + chunks + pngChunk("IDAT", zlibbed(std::string(2, '\0'))) +
           pngChunk("IEND", "");
}

// Files the reader must refuse, and the reason it gives.
TEST_F(ShareTest, ReaderRefusesWhatHoldsNoSettings) {
    const std::string plain = tempPath("plain.png"), cut = tempPath("cut.png"), text = tempPath("text.png");
    ASSERT_TRUE(korvel::writePng(screen(), plain.c_str()));
    ASSERT_TRUE(korvel::writePng(screen(), cut.c_str(), kText));
    // The signature takes 8 bytes and IHDR 25, so 40 bytes end 7 bytes into the next chunk, before
    // its type is complete.
    writeAll(cut, readAll(cut).substr(0, 40));  // inside the header's chunks
    writeAll(text, kText);
    const std::string fifo = tempPath("fifo.png"), huge = tempPath("huge.png");
    // mkfifo fails if the name exists, so a leftover from an earlier process with the same number
    // is removed first.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A valid 640 x 480 header with 4 bits a pixel and a palette, then a text chunk whose length
    // says 2,147,483,647 while 18 bytes follow.
    writeAll(huge, std::string("\x89PNG\r\n\x1a\n", 8) +
                       pngChunk("IHDR", std::string("\0\0\2\x80\0\0\1\xe0\4\3\0\0\0", 13)) +
                       std::string("\x7f\xff\xff\xfftEXtkorvel-settings\0k1", 26));
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {tempPath("no-such-file.png"), "No such file or directory"},
        {text, "not a PNG picture"},
        {cut, "a damaged PNG picture"},
        {plain, "no korvel-settings text in it"},
        // A FIFO with no writer and a folder: refused at once, not waited on.
        {fifo, "not a regular file"},
        {::testing::TempDir(), "Is a directory"},
        // 59 bytes that declare a text of 2 GiB.
        {huge, "a damaged PNG picture"},
    };
    // ru_maxrss is the highest memory use so far and never falls, so the difference is how far the
    // loop raised the peak. Linux counts it in KiB, which makes the limit 64 MiB: filling a buffer
    // of the declared 2 GiB would go far past it.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(korvel::readPngText(c.path.c_str(), korvel::kSettingsKeyword, why).has_value()) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the most";
    unlink(fifo.c_str());
}

// The settings however another program may have put them: in any of the
// three text chunks, compressed or not, and after more text chunks than
// libpng keeps of its own accord.
TEST_F(ShareTest, ReaderFindsTheSettingsInEveryTextChunk) {
    // A zero byte ends the keyword in the three kinds of text chunk.
    const std::string key = std::string(korvel::kSettingsKeyword) + '\0';
    std::string others;
    // The zero is added as a string of its own, since one written at the end of the literal would
    // be lost.
    for (int i = 0; i < 1500; ++i) others += pngChunk("tEXt", "Comment" + std::string(1, '\0') + std::to_string(i));
    // What follows the keyword differs by chunk. zTXt has a compression method byte. iTXt has a
    // compressed flag, a method, a language and a translated keyword, the last two ended by zeros:
    // "\0\0en\0\0" is plain text in English with no translated keyword, "\1\0\0\0" compressed text
    // with neither. The last case means that the reader may not stop at the first match.
    const struct {
        const char* name;
        std::string chunks;
    } cases[] = {
        {"tEXt", pngChunk("tEXt", key + kText)},
        {"zTXt", pngChunk("zTXt", key + '\0' + zlibbed(kText))},
        {"iTXt", pngChunk("iTXt", key + std::string("\0\0en\0\0", 6) + kText)},
        {"iTXt compressed", pngChunk("iTXt", key + std::string("\1\0\0\0", 4) + zlibbed(kText))},
        {"after 1,500 others", others + pngChunk("tEXt", key + kText)},
        {"the last of two", pngChunk("tEXt", key + "k0") + pngChunk("iTXt", key + std::string(4, '\0') + kText)},
    };
    for (const auto& c : cases) {
        const std::string path = tempPath("chunks.png");
        writeAll(path, pngWith(c.chunks));
        std::string why;
        const auto text = korvel::readPngText(path.c_str(), korvel::kSettingsKeyword, why);
        // A missing text is compared as "none: " and its reason, so a failure shows why the reader
        // gave up.
        EXPECT_EQ(text.value_or("none: " + why), kText) << c.name;
    }
}

// An animated PNG taken apart: its palette, animation control, frame
// controls and each frame's pixels as colour numbers.
struct Apng {
    int depth = 0;
    std::vector<std::uint32_t> palette;
    // plays starts at 1 because 0 means looping for ever; a file without animation control must
    // not pass for one that loops.
    std::uint32_t frames = 0, plays = 1;
    std::vector<std::uint32_t> sequence;  // every fcTL's and fdAT's number
    // Numerator and denominator of each frame's time in seconds.
    std::vector<std::pair<int, int>> delays;
    // One byte a pixel, row by row, whatever the depth in the file.
    std::vector<std::vector<std::uint8_t>> pixels;
    std::string settings;
};

// Reads a number stored most significant byte first: 0, 0, 2, 128 is 640. The cast stops bytes
// above 127 from being sign extended. The caller sees to it that the bytes are there.
std::uint32_t be(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

std::vector<std::uint8_t> unpack(const std::string& compressed, int depth) {
    // A row is its packed pixels and one filter byte in front: at depth 4 that is 321 bytes, and
    // 154,080 for the picture.
    const std::size_t rowBytes = 640 * static_cast<std::size_t>(depth) / 8 + 1;
    std::vector<Bytef> raw(rowBytes * 480);
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
              Z_OK);
    EXPECT_EQ(size, raw.size());
    std::vector<std::uint8_t> out;
    for (std::size_t y = 0; y < 480; ++y) {
        // Filters are not undone here, so the pixels below are right only for rows of filter type
        // 0.
        EXPECT_EQ(raw[y * rowBytes], 0) << "row " << y << " is filtered";
        for (int x = 0; x < 640; ++x) {
            const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(depth);
            const unsigned byte = raw[y * rowBytes + 1 + bit / 8];
            // The leftmost pixel sits in the highest bits. At depth 4, x = 3 starts at bit 12, in
            // the row's second pixel byte; the shift is 8 - 4 - 4 = 0 and the mask 15, which gives
            // the low half.
            out.push_back(static_cast<std::uint8_t>((byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1)));
        }
    }
    return out;
}

Apng takeApart(const std::string& path) {
    const std::string s = readAll(path);
    Apng a;
    std::string idat;
    // Starts after the 8 byte signature. The smallest chunk is 12 bytes: length, type and checksum
    // without data.
    for (std::size_t at = 8; at + 12 <= s.size();) {
        const std::size_t length = be(s, at, 4);
        const std::string type = s.substr(at + 4, 4), body = s.substr(at + 8, length);
        at += length + 12;
        // The depth follows the width and height, 4 bytes each.
        if (type == "IHDR") a.depth = static_cast<int>(static_cast<unsigned char>(body[8]));
        if (type == "PLTE") {
            // Packs red, green and blue into one number, the form egaRgb's result is compared in.
            for (std::size_t i = 0; i + 3 <= body.size(); i += 3) a.palette.push_back(be(body, i, 3));
        }
        // Comparing the zero byte as well keeps a longer keyword with the same beginning from
        // matching.
        if (type == "tEXt" && body.compare(0, std::strlen(korvel::kSettingsKeyword) + 1,
                                           std::string(korvel::kSettingsKeyword) + '\0') == 0) {
            a.settings = body.substr(std::strlen(korvel::kSettingsKeyword) + 1);
        }
        if (type == "acTL") {
            a.frames = be(body, 0, 4);
            a.plays = be(body, 4, 4);
        }
        if (type == "fcTL") {
            a.sequence.push_back(be(body, 0, 4));
            EXPECT_EQ(be(body, 4, 4), 640u);
            EXPECT_EQ(be(body, 8, 4), 480u);
            EXPECT_EQ(be(body, 12, 8), 0u) << "a frame off the corner";
            a.delays.emplace_back(be(body, 20, 2), be(body, 22, 2));
        }
        // One image may be spread over several IDAT chunks, which form a single compressed stream,
        // so they are joined before unpacking.
        if (type == "IDAT") idat += body;
        // With a single frame no fdAT follows, and the end of the file is what completes the first
        // image.
        if (type == "IEND" && !idat.empty()) a.pixels.push_back(unpack(idat, a.depth));
        if (type == "fdAT") {
            // The first fdAT shows that the first image is complete. Clearing idat afterwards
            // keeps later chunks from adding that frame again.
            if (!idat.empty()) a.pixels.push_back(unpack(idat, a.depth));
            idat.clear();
            a.sequence.push_back(be(body, 0, 4));
            // The sequence number comes before the compressed data. Each fdAT is unpacked as a
            // whole frame, so a frame split over two of them would fail in unpack.
            a.pixels.push_back(unpack(body.substr(4), a.depth));
        }
    }
    return a;
}

struct Pace {
    const char* name;
    short steps, sweeps;
    std::uint32_t frames;  // in one whole cycle
};

class AnimationFile : public ::testing::TestWithParam<Pace> {
protected:
    void SetUp() override {
        korvel::headless::reset();
        int d = VGA, m = VGAHI;
        initgraph(&d, &m, "");
    }
};

TEST_P(AnimationFile, EveryFrameIsTheRunsScreenAtItsStep) {
    const Pace& pace = GetParam();
    // Sweeps of 0 and 1 both mean a new picture at each refresh.
    const int refreshes = pace.sweeps > 1 ? pace.sweeps : 1;
    palettetype pal;
    PreparePalette(&pal);
    // Drawn once before the run. The run changes the palette alone, so the pixels on the screen
    // still serve for the comparison at the end.
    DrawSpiral({0, 100, 5, -200, 1}, 480, 320, 240);
    // The run's palette at every refresh; the file made a few refreshes in.
    const std::string path = tempPath("run.png");
    std::map<std::int64_t, korvel::Palette> shown;
    std::int64_t madeAt = -1;
    bool written = false, ended = false;
    korvel::headless::onScanOut([&](const korvel::headless::Frame& f, const korvel::Screen& s) {
        shown[f.refresh] = s.palette();
        // The palette is recorded first, so shown has an entry for madeAt; madeAt then keeps the
        // file from being made twice.
        if (madeAt < 0 && shown.size() == 3) {
            madeAt = f.refresh;
            std::FILE* file = std::fopen(path.c_str(), "wb");
            written = file && korvel::writeAnimation(s, file, pace.steps, pace.sweeps, kText);
            // fclose comes before written in the condition so that the file is closed even when
            // the writing failed. Its result counts because buffered data may fail to reach the
            // file only then.
            written = file && std::fclose(file) == 0 && written;
        }
    });
    korvel::headless::onTick([&](korvel::Nanos) {
        const auto need = static_cast<std::int64_t>(pace.frames) * refreshes;
        // AnimatePalette runs until a key is pressed. The space waits until the refresh one cycle
        // after madeAt is recorded, 14 refreshes on for the defaults and 42 for three sweeps a
        // step, since the comparison looks that refresh up. If typeKey returns false, the next
        // tick tries again.
        if (!ended && madeAt >= 0 && shown.rbegin()->first >= madeAt + need) ended = korvel::headless::typeKey(' ');
    });
    AnimatePalette(&pal, pace.steps, pace.sweeps);
    ASSERT_TRUE(written);

    const Apng a = takeApart(path);
    EXPECT_EQ(a.settings, kText);
    EXPECT_EQ(a.plays, 0u) << "does not loop for ever";
    ASSERT_EQ(a.frames, pace.frames);
    ASSERT_EQ(a.pixels.size(), pace.frames);
    ASSERT_EQ(a.delays.size(), pace.frames);
    // Frame controls and frame data share one count from 0, in the order they stand in the file.
    for (std::uint32_t i = 0; i < a.sequence.size(); ++i) EXPECT_EQ(a.sequence[i], i) << "chunk numbers";
    // Each frame stays as many refreshes as the run's frames do: together
    // one cycle's time.
    for (const auto& d : a.delays) EXPECT_EQ(d, std::make_pair(refreshes, 60));
    // The picture after the last frame is the first again.
    const korvel::Palette& after = shown.at(madeAt + static_cast<std::int64_t>(pace.frames) * refreshes);
    EXPECT_TRUE(after == shown.at(madeAt)) << "one cycle on, the run shows another picture";
    for (std::size_t f = 0; f < a.pixels.size(); ++f) {
        const korvel::Palette& p = shown.at(madeAt + static_cast<std::int64_t>(f) * refreshes);
        // Counted so that a bad frame gives one failure and not up to 307,200.
        long wrong = 0;
        for (std::size_t i = 0; i < a.pixels[f].size(); ++i) {
            // Colours are compared, not colour numbers: the run keeps its pixels and changes the
            // palette, while the file has one palette and different pixels.
            const std::uint32_t want = korvel::egaRgb(p[screen().pixels()[i]]);
            if (a.palette.at(a.pixels[f][i]) != want) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "frame " << f << " differs from the run's screen at its step";
    }
}

// The colours repeat after 14 steps, so a cycle has 14 frames divided by the largest common
// divisor of 14 and the steps: 7 for 2, 2 for 7 and 1 for 14. 99 is 7 cycles and one step, which
// gives 14 again.
const Pace kPaces[] = {
    {"defaults", 1, 1, 14},
    {"three sweeps a step", 0, 3, 14},
    {"two steps a sweep", 2, 0, 7},
    {"seven steps a sweep", 7, 0, 2},
    {"fourteen steps a sweep stand still", 14, 0, 1},
    {"ninety nine steps a sweep", 99, 0, 14},
};

// Replaces spaces and nothing else, so names in kPaces are limited to letters, digits and spaces.
INSTANTIATE_TEST_SUITE_P(Paces, AnimationFile, ::testing::ValuesIn(kPaces), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += *p == ' ' ? '_' : *p;
    return name;
});

TEST_F(ShareTest, CycleFollowsTheSpeed) {
    const struct {
        int steps, sweeps, frames, perFrame, refreshes;
    } cases[] = {{1, 1, 14, 1, 1}, {0, 99, 14, 1, 99}, {3, 0, 14, 3, 1},
                 {4, 0, 7, 4, 1},  {28, 0, 1, 28, 1},  {0, 0, 14, 1, 1}};
    for (const auto& c : cases) {
        const korvel::Cycle cycle = korvel::runCycle(c.steps, c.sweeps);
        EXPECT_EQ(cycle.frames, c.frames) << c.steps << "/" << c.sweeps;
        EXPECT_EQ(cycle.stepsPerFrame, c.perFrame) << c.steps << "/" << c.sweeps;
        EXPECT_EQ(cycle.refreshesPerFrame, c.refreshes) << c.steps << "/" << c.sweeps;
    }
}

// Only a run's palette makes an animation: the menu's, or one broken
// anywhere, is a still.
TEST_F(ShareTest, RunPaletteIsToldApart) {
    palettetype pal;
    // Taken before PreparePalette, while the screen still has the palette it was set up with.
    EXPECT_FALSE(korvel::showsRun(screen().palette()));
    PreparePalette(&pal);
    EXPECT_TRUE(korvel::showsRun(screen().palette()));
    korvel::Palette p = screen().palette();
    // The 14 shifts are the positions of one cycle, and a picture may be taken at any of them.
    for (int shift = 0; shift < 14; ++shift) {
        EXPECT_TRUE(korvel::showsRun(korvel::cyclePalette(p, korvel::runCycle(1, 1), shift))) << shift;
    }
    p[3] = 5;  // neither lit nor dark
    EXPECT_FALSE(korvel::showsRun(p));
    p = screen().palette();
    std::swap(p[8], p[3]);  // seven lit, but not in a row
    EXPECT_FALSE(korvel::showsRun(p));
    p = screen().palette();
    // One entry changed outside the lit row is enough to refuse the palette. Each broken copy
    // starts afresh from the screen's, so it tests one fault alone.
    p[15] = p[0];
    EXPECT_FALSE(korvel::showsRun(p));
}

}  // namespace

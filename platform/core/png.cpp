#include "png.h"

// The library's header by its versioned path: our own png.h shadows the
// plain name on this directory's include path.
#include <fcntl.h>
#include <libpng16/png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runcycle.h"

namespace korvel {
namespace {

// zlib's default, for stills and an animation's frames alike: the screen's
// 150 KB of indices compress within a fifth of what level 9 gets, in a
// sixteenth of its time, and the defaults' animation within 3 % of level
// 9's, in a sixth of its time.
constexpr int kLevel = 6;

// A chunk libpng has no call for, written as it stands.
struct Chunk {
    png_byte name[5];
    std::vector<png_byte> data;
};

struct Picture {
    int width, height;
    int colourType;
    int bitDepth;
    const png_color* palette;  // colour type PNG_COLOR_TYPE_PALETTE only
    int paletteSize;
    png_bytep* rows;
    const char* settings = nullptr;              // a tEXt chunk's, when not empty
    const std::vector<Chunk>* before = nullptr;  // chunks between the header and the image
    const std::vector<Chunk>* after = nullptr;   // and after it
};

void writeChunks(png_structp png, const std::vector<Chunk>* chunks) {
    if (!chunks) return;
    for (const Chunk& c : *chunks) png_write_chunk(png, c.name, c.data.data(), c.data.size());
}

// Only plain data lives in this frame: libpng reports an error by jumping
// back to the setjmp, past any destructor.
bool encode(png_structp png, png_infop info, std::FILE* file, const Picture& p) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_compression_level(png, kLevel);
    // Indexed rows compress best unfiltered; libpng picks filters for the rest.
    if (p.palette) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), p.bitDepth,
                 p.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p.palette) png_set_PLTE(png, info, p.palette, p.paletteSize);
    png_text text{};
    if (p.settings && *p.settings) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(kSettingsKeyword);  // only read
        text.text = const_cast<png_charp>(p.settings);
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    writeChunks(png, p.before);
    // Rows come one index a byte; packing puts several in each byte of the file.
    if (p.bitDepth < 8) png_set_packing(png);
    png_write_image(png, p.rows);
    writeChunks(png, p.after);
    png_write_end(png, nullptr);
    return true;
}

// libpng's reasons go in our own one line, not on stderr as its own: an
// error goes back to the setjmp quietly, a warning is dropped.
void quietError(png_structp png, png_const_charp /*why*/) { png_longjmp(png, 1); }
void quietWarning(png_structp /*png*/, png_const_charp /*why*/) {}

bool put(std::FILE* file, const Picture& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = info && encode(png, info, file, picture);
    png_destroy_write_struct(&png, &info);
    return ok;
}

// A new file at path, written by write; no half-written picture is left.
template <class Write>
bool toPath(const char* path, Write write) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool ok = write(file);
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::remove(path);
    return ok;
}

std::vector<png_bytep> rowPointers(const std::uint8_t* data, int height, std::size_t rowBytes) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // libpng's interface is not const-correct; it only reads the rows.
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = const_cast<png_bytep>(data + y * rowBytes);
    return rows;
}

// A text chunk, or a settings text, needs no more than this: anything
// declared longer is refused before memory is taken for it.
constexpr png_alloc_size_t kChunkMost = 1 << 20;

// The last text under the keyword, taken from each tEXt, zTXt and iTXt
// chunk as it comes: no number of other chunks can push it out, and only
// one is kept.
struct TextSearch {
    const char* keyword;
    std::string found;
    bool seen = false;
};

// A compressed text, inflated to at most kChunkMost bytes and one more to
// show it went on; false when it is damaged.
bool inflated(const std::string& packed, std::string& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));  // only read
    z.avail_in = static_cast<uInt>(packed.size());
    std::array<Bytef, 4096> buffer{};
    int status = Z_OK;
    while (status == Z_OK && out.size() <= kChunkMost) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END || (status == Z_OK && out.size() > kChunkMost);
}

// The text of a chunk under the keyword; false for another's or a damaged one.
bool chunkText(const char* type, const std::string& data, const char* keyword, std::string& text) {
    const std::size_t key = data.find('\0');
    if (key == std::string::npos || data.compare(0, key, keyword) != 0 || key != std::strlen(keyword)) return false;
    std::string rest = data.substr(key + 1);
    bool compressed = false;
    if (std::strcmp(type, "zTXt") == 0) {
        // The compression method's byte, then the compressed text.
        if (rest.empty()) return false;
        compressed = true;
        rest.erase(0, 1);
    } else if (std::strcmp(type, "iTXt") == 0) {
        // Compressed or not, the method, then the language and the
        // translated keyword, each ended by a NUL.
        if (rest.size() < 2) return false;
        compressed = rest[0] != 0;
        rest.erase(0, 2);
        for (int field = 0; field < 2; ++field) {
            const std::size_t end = rest.find('\0');
            if (end == std::string::npos) return false;
            rest.erase(0, end + 1);
        }
    }
    if (!compressed) {
        text = rest;
        return true;
    }
    text.clear();
    return inflated(rest, text);
}

int takeText(png_structp png, png_unknown_chunkp chunk) {
    auto& search = *static_cast<TextSearch*>(png_get_user_chunk_ptr(png));
    const std::string data(reinterpret_cast<const char*>(chunk->data), chunk->size);
    std::string text;
    if (chunkText(reinterpret_cast<const char*>(chunk->name), data, search.keyword, text)) {
        search.found = std::move(text);
        search.seen = true;
    }
    return 1;  // handled, and not kept
}

// Only plain data in this frame too.
bool findText(png_structp png, png_infop info, std::FILE* file, TextSearch& search) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_chunk_malloc_max(png, kChunkMost);
    static const png_byte kTexts[] = "tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTexts, 3);
    png_set_read_user_chunk_fn(png, &search, takeText);
    png_init_io(png, file);
    // The text chunks come before the image, where the settings are written.
    png_read_info(png, info);
    return true;
}

void append(std::vector<png_byte>& out, std::uint32_t v, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<png_byte>(v >> shift));
}

Chunk chunk(const char* name) {
    Chunk c{};
    std::memcpy(c.name, name, 5);
    return c;
}

// The APNG frame control: the whole screen, for as long as a frame of the
// run stays, replacing what was there.
Chunk frameControl(std::uint32_t sequence, const Cycle& cycle) {
    constexpr png_byte kDisposeNone = 0, kBlendSource = 0;
    Chunk c = chunk("fcTL");
    append(c.data, sequence, 4);
    for (int v : {kScreenWidth, kScreenHeight, 0, 0}) append(c.data, static_cast<std::uint32_t>(v), 4);
    append(c.data, static_cast<std::uint32_t>(cycle.refreshesPerFrame), 2);
    append(c.data, kRefreshRate, 2);
    c.data.push_back(kDisposeNone);
    c.data.push_back(kBlendSource);
    return c;
}

// A frame's pixels, one colour number a byte, as the compressed rows of an
// fdAT chunk: no filter, packed `depth` bits a pixel, as libpng writes the
// first frame's.
bool frameData(Chunk& c, const std::vector<std::uint8_t>& pixels, int depth) {
    const int perByte = 8 / depth;
    std::vector<png_byte> raw;
    raw.reserve(pixels.size() / static_cast<std::size_t>(perByte) + kScreenHeight);
    for (std::size_t at = 0; at < pixels.size();) {
        if (at % kScreenWidth == 0) raw.push_back(0);
        unsigned byte = 0;
        for (int k = 0; k < perByte; ++k) byte |= static_cast<unsigned>(pixels[at++]) << (8 - depth * (k + 1));
        raw.push_back(static_cast<png_byte>(byte));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    const std::size_t at = c.data.size();
    c.data.resize(at + size);
    if (compress2(c.data.data() + at, &size, raw.data(), static_cast<uLong>(raw.size()), kLevel) != Z_OK) {
        return false;
    }
    c.data.resize(at + size);
    return true;
}

}  // namespace

bool writeAnimation(const Screen& screen, std::FILE* file, int steps, int sweeps, const std::string& settings) {
    const Cycle cycle = runCycle(steps, sweeps);
    // The colours the screen shows, each once: the frames only move them
    // between indices, and all share one palette. A run shows two, which
    // take a bit a pixel.
    std::vector<std::uint32_t> colours;
    for (const std::uint32_t c : screen.rgbPalette()) {
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
    png_color palette[kPaletteSize];
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t c = colours[i];
        palette[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
    }
    int depth = 1;
    while ((std::size_t{1} << depth) < colours.size()) depth *= 2;

    std::vector<Chunk> before, after;
    Chunk control = chunk("acTL");
    append(control.data, static_cast<std::uint32_t>(cycle.frames), 4);
    append(control.data, 0, 4);  // plays for ever
    before.push_back(control);
    std::uint32_t sequence = 0;
    before.push_back(frameControl(sequence++, cycle));

    const std::size_t size = screen.pixels().size();
    std::vector<std::uint8_t> first(size), shown(size);
    for (int f = 0; f < cycle.frames; ++f) {
        const Palette p = cyclePalette(screen.palette(), cycle, f);
        std::uint8_t colourOf[kPaletteSize];
        for (std::size_t i = 0; i < kPaletteSize; ++i) {
            colourOf[i] =
                static_cast<std::uint8_t>(std::find(colours.begin(), colours.end(), egaRgb(p[i])) - colours.begin());
        }
        std::vector<std::uint8_t>& frame = f == 0 ? first : shown;
        for (std::size_t i = 0; i < size; ++i) frame[i] = colourOf[screen.pixels()[i]];
        if (f == 0) continue;  // the image itself, which libpng writes
        after.push_back(frameControl(sequence++, cycle));
        Chunk data = chunk("fdAT");
        append(data.data, sequence++, 4);
        if (!frameData(data, shown, depth)) return false;
        after.push_back(std::move(data));
    }
    std::vector<png_bytep> rows = rowPointers(first.data(), kScreenHeight, kScreenWidth);
    Picture picture{kScreenWidth, kScreenHeight,   PNG_COLOR_TYPE_PALETTE,
                    depth,        palette,         static_cast<int>(colours.size()),
                    rows.data(),  settings.c_str()};
    picture.before = &before;
    picture.after = &after;
    return put(file, picture);
}

std::optional<std::string> readPngText(const char* path, const char* keyword, std::string& why) {
    // Opened without waiting, so that a FIFO with no writer, or a device,
    // is refused rather than waited on for ever.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat what {};
    if (fd < 0 || fstat(fd, &what) != 0) {
        why = std::strerror(errno);
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(what.st_mode)) {
        why = S_ISDIR(what.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        close(fd);
        return std::nullopt;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        why = std::strerror(errno);
        close(fd);
        return std::nullopt;
    }
    png_byte signature[8] = {};
    const bool isPng = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                       png_sig_cmp(signature, 0, sizeof signature) == 0;
    std::optional<std::string> text;
    TextSearch search{keyword, {}, false};
    png_structp png =
        isPng ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info) png_set_sig_bytes(png, sizeof signature);
    if (!isPng) {
        why = "not a PNG picture";
    } else if (!info || !findText(png, info, file, search)) {
        why = "a damaged PNG picture";
    } else if (!search.seen) {
        why = std::string("no ") + keyword + " text in it";
    } else {
        text = std::move(search.found);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return text;
}

bool writePng(const Screen& screen, std::FILE* file, const std::string& settings) {
    const auto rgb = screen.rgbPalette();
    png_color palette[kPaletteSize];
    std::uint8_t lookalike[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) {
        const std::uint32_t c = rgb[static_cast<std::size_t>(i)];
        palette[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
        int first = 0;
        while (rgb[static_cast<std::size_t>(first)] != c) ++first;
        lookalike[i] = static_cast<std::uint8_t>(first);
    }
    // Pixels that look alike are stored as one index, the lowest of their
    // colour: a run shows two colours through fourteen indices, and the
    // picture of what is seen compresses ten times better than the indices.
    std::vector<std::uint8_t> seen(screen.pixels().size());
    for (std::size_t i = 0; i < seen.size(); ++i) seen[i] = lookalike[screen.pixels()[i]];
    std::vector<png_bytep> rows = rowPointers(seen.data(), kScreenHeight, kScreenWidth);
    return put(file, {kScreenWidth, kScreenHeight, PNG_COLOR_TYPE_PALETTE, 4, palette, kPaletteSize, rows.data(),
                      settings.c_str()});
}

bool writePng(const Screen& screen, const char* path, const std::string& settings) {
    return toPath(path, [&](std::FILE* file) { return writePng(screen, file, settings); });
}

bool writePngRgba(const char* path, int width, int height, const std::uint8_t* rgba) {
    std::vector<png_bytep> rows = rowPointers(rgba, height, static_cast<std::size_t>(width) * 4);
    return toPath(path, [&](std::FILE* file) {
        return put(file, {width, height, PNG_COLOR_TYPE_RGBA, 8, nullptr, 0, rows.data()});
    });
}

}  // namespace korvel

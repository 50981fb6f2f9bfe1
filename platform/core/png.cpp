#include "png.h"

// The library's header by its versioned path: our own png.h shadows the
// plain name on this directory's include path.
#include <libpng16/png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace korvel {
namespace {

struct Picture {
    int width, height;
    int colourType;
    int bitDepth;
    const png_color* palette;  // colour type PNG_COLOR_TYPE_PALETTE only
    int paletteSize;
    png_bytep* rows;
};

// Only plain data lives in this frame: libpng reports an error by jumping
// back to the setjmp, past any destructor.
bool encode(png_structp png, png_infop info, std::FILE* file, const Picture& p) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // zlib's default: the screen's 150 KB of indices compress within a
    // fifth of what level 9 gets, in a sixteenth of its time.
    png_set_compression_level(png, 6);
    // Indexed rows compress best unfiltered; libpng picks filters for the rest.
    if (p.palette) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), p.bitDepth,
                 p.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p.palette) png_set_PLTE(png, info, p.palette, p.paletteSize);
    png_write_info(png, info);
    // Rows come one index a byte; packing puts two in each byte of the file.
    if (p.bitDepth < 8) png_set_packing(png);
    png_write_image(png, p.rows);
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

}  // namespace

bool writePng(const Screen& screen, std::FILE* file) {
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
    return put(file, {kScreenWidth, kScreenHeight, PNG_COLOR_TYPE_PALETTE, 4, palette, kPaletteSize, rows.data()});
}

bool writePng(const Screen& screen, const char* path) {
    return toPath(path, [&](std::FILE* file) { return writePng(screen, file); });
}

bool writePngRgba(const char* path, int width, int height, const std::uint8_t* rgba) {
    std::vector<png_bytep> rows = rowPointers(rgba, height, static_cast<std::size_t>(width) * 4);
    return toPath(path, [&](std::FILE* file) {
        return put(file, {width, height, PNG_COLOR_TYPE_RGBA, 8, nullptr, 0, rows.data()});
    });
}

}  // namespace korvel

/*
 * Encodes 8-bit images as PNG without a compression library. Both writers prepare a header and
 * filter-prefixed rows and hand them to save, which builds the whole file in memory before it
 * opens the path. The screen goes out as palette indices with a PLTE chunk, an RGBA buffer as four
 * bytes a pixel without one.
 */
#include "png.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace korvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bitwise CRC-32. Inverting on entry and exit lets an earlier result be passed as crc to continue
// over more data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(Bytes& out, const char* type, const Bytes& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers type and data but not the length, so it starts here.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks: no library needed.
Bytes storedZlib(const Bytes& raw) {
    Bytes out{0x78, 0x01};
    // The two Adler-32 sums; reducing them at every byte keeps them within 16 bits, as the packing
    // at the end needs.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block gives its length in 16 bits, so longer data is split: 70000 bytes become
    // blocks of 65535 and 4465, the second marked final.
    constexpr std::size_t kBlock = 65535;
    std::size_t pos = 0;
    // Tested at the end so that empty input still yields one final block.
    do {
        const std::size_t len = std::min(kBlock, raw.size() - pos);
        out.push_back(pos + len == raw.size() ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(len));
        out.push_back(static_cast<std::uint8_t>(len >> 8));
        // The length again, inverted, as the format requires.
        out.push_back(static_cast<std::uint8_t>(~len));
        out.push_back(static_cast<std::uint8_t>(~len >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                   raw.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    } while (pos < raw.size());
    putBigEndian(out, b << 16 | a);
    return out;
}

Bytes header(int width, int height, std::uint8_t colourType) {
    Bytes h;
    putBigEndian(h, static_cast<std::uint32_t>(width));
    putBigEndian(h, static_cast<std::uint32_t>(height));
    // Eight bits a sample, then the colour type; the zeros are compression, filter method and no
    // interlacing.
    h.insert(h.end(), {8, colourType, 0, 0, 0});
    return h;
}

// Each row is prefixed by filter type 0 (none).
Bytes rows(int height, std::size_t rowBytes, const std::uint8_t* data) {
    Bytes raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * rowBytes;
        raw.insert(raw.end(), row, row + rowBytes);
    }
    return raw;
}

bool save(const char* path, const Bytes& head, const Bytes* palette, const Bytes& raw) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(png, "IHDR", head);
    if (palette) putChunk(png, "PLTE", *palette);
    putChunk(png, "IDAT", storedZlib(raw));
    putChunk(png, "IEND", {});
    // Closes the file on either result; when the open fails, the pointer is null and save returns
    // false.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::fopen(path, "wb"), std::fclose};
    return file && std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
}

}  // namespace

bool writePng(const Screen& screen, const char* path) {
    Bytes palette;
    for (std::uint32_t rgb : screen.rgbPalette()) {
        palette.insert(palette.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                       static_cast<std::uint8_t>(rgb)});
    }
    return save(path, header(kScreenWidth, kScreenHeight, 3), &palette,
                rows(kScreenHeight, kScreenWidth, screen.pixels().data()));
}

// rgba must hold width * height * 4 bytes, rows packed without padding.
bool writePngRgba(const char* path, int width, int height, const std::uint8_t* rgba) {
    return save(path, header(width, height, 6), nullptr, rows(height, static_cast<std::size_t>(width) * 4, rgba));
}

}  // namespace korvel

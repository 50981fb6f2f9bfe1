#include "png.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace korvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(Bytes& out, const char* type, const Bytes& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks: no library needed.
Bytes storedZlib(const Bytes& raw) {
    Bytes out{0x78, 0x01};
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    constexpr std::size_t kBlock = 65535;
    std::size_t pos = 0;
    do {
        const std::size_t len = std::min(kBlock, raw.size() - pos);
        out.push_back(pos + len == raw.size() ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(len));
        out.push_back(static_cast<std::uint8_t>(len >> 8));
        out.push_back(static_cast<std::uint8_t>(~len));
        out.push_back(static_cast<std::uint8_t>(~len >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                   raw.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    } while (pos < raw.size());
    putBigEndian(out, b << 16 | a);
    return out;
}

}  // namespace

bool writePng(const Screen& screen, const char* path) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putBigEndian(header, kScreenWidth);
    putBigEndian(header, kScreenHeight);
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices
    putChunk(png, "IHDR", header);

    Bytes palette;
    for (std::uint32_t rgb : screen.rgbPalette()) {
        palette.insert(palette.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                       static_cast<std::uint8_t>(rgb)});
    }
    putChunk(png, "PLTE", palette);

    Bytes raw;
    raw.reserve((kScreenWidth + 1) * kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y) {
        raw.push_back(0);  // no filter
        const auto row = screen.pixels().begin() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        raw.insert(raw.end(), row, row + kScreenWidth);
    }
    putChunk(png, "IDAT", storedZlib(raw));
    putChunk(png, "IEND", {});

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::fopen(path, "wb"), std::fclose};
    return file && std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
}

}  // namespace korvel

// What the fuzz targets share: opening the headless screen, reading numbers
// from the input and checks that stop the run loudly.
#ifndef KORVEL_TESTS_FUZZ_FUZZCHECK_H
#define KORVEL_TESTS_FUZZ_FUZZCHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics.h"
#include "headless.h"

// A failed check is a crash to libFuzzer, which then keeps the input.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

namespace fuzz {

inline bool OpenGraphics() { return korvel::headless::openGraphics() == grOk; }

// The next byte, 0 past the end.
inline int Byte(const std::uint8_t* data, std::size_t size, std::size_t* i) { return *i < size ? data[(*i)++] : 0; }

inline int Int16(const std::uint8_t* data, std::size_t size, std::size_t* i) {
    const int lo = Byte(data, size, i);
    const int hi = Byte(data, size, i);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
}

// Every pixel holds a palette index: 0 to 15. Left out of the coverage: its
// loop would otherwise cost more than the program's own drawing.
__attribute__((no_sanitize("coverage"), noinline)) inline void CheckPixels() {
    const auto& px = korvel::headless::screen().pixels();
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < px.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, px.data() + i, 8);
        any |= w;
    }
    FUZZ_CHECK((any & 0xF0F0F0F0F0F0F0F0ull) == 0);
}

}  // namespace fuzz

#endif

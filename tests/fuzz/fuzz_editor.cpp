// The line editor on arbitrary key streams. An input is a run of calls, each
// a header and then the keys the call reads until Enter or Esc:
//   byte 0  bits 0-1 which entry (GetStringDefXY, GetStringXY, GetIntXY,
//           GetLDoubleXY), bit 2 double-size cells, bit 3 vertical text,
//           bit 4 end with Esc rather than Enter if the input runs out
//   byte 1  maxlen, -1 to 40 (the string entries)
//   2 x 2   x and y, 16-bit little-endian
//   GetStringDefXY only: a count n and n bytes of text given (at most
//           maxlen + 1 of them land in the buffer, unterminated when full)
//   then keys: a byte 1-255 is a character, 0 and a scan code (1-255) an
//   extended key.
// Keys are typed one per tick of the virtual clock, as a person would, so a
// stream may be far longer than the 15-key buffer. After every call the
// bytes past the caller's maxlen + 1 must be as they were, and the text must
// be what a plain line-editing model of the same keys gives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzcheck.h"
#include "ginput.h"
#include "graphics.h"
#include "headless.h"

namespace {

constexpr int kMaxLen = 40;
constexpr int kGuard = 32;
constexpr unsigned char kFill = 0xA5;

// The keys of one call, fed from the tick hook.
struct Feed {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t* pos = nullptr;
    int last = 0;  // 13 or 27 once the key that ends the call was typed
    bool escAtEnd = false;
    long ticksAfterEnd = 0;
    std::string typedModel;  // the text a plain model of the keys gives
    int maxlen = 0;
};

Feed* feeding = nullptr;

// Applies one key to the model of the field: Backspace and Del delete,
// printable characters other than '#' append while there is room.
void Model(Feed* f, int key) {
    if (key == 8 || key == -83) {
        if (!f->typedModel.empty()) f->typedModel.pop_back();
    } else if (key >= 32 && key != '#' && static_cast<int>(f->typedModel.size()) < f->maxlen) {
        f->typedModel += static_cast<char>(key);
    }
}

void Tick(korvel::Nanos) {
    Feed* f = feeding;
    if (!f) return;
    if (f->last) {
        // The call should have returned on the key that ended it.
        FUZZ_CHECK(++f->ticksAfterEnd < 1000);
        return;
    }
    if (kbhit()) return;
    int key = 0;
    while (*f->pos < f->size && key == 0) {
        const int b = f->data[(*f->pos)++];
        if (b != 0) {
            key = b;
        } else {
            const int scan = fuzz::Byte(f->data, f->size, f->pos);
            if (scan) key = -scan;  // scan code 0 is no key at all
        }
    }
    if (key == 0) key = f->escAtEnd ? 27 : 13;
    if (key > 0) {
        FUZZ_CHECK(korvel::headless::typeKey(key));
    } else {
        FUZZ_CHECK(korvel::headless::typeExtended(-key));
    }
    if (key == 13 || key == 27) {
        f->last = key;
    } else {
        Model(f, key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool opened = fuzz::OpenGraphics();
    FUZZ_CHECK(opened);
    korvel::headless::onTick(Tick);
    std::size_t i = 0;
    while (i < size) {
        const int flags = fuzz::Byte(data, size, &i);
        const int entry = flags & 3;
        const int maxlen = fuzz::Byte(data, size, &i) % (kMaxLen + 2) - 1;
        const int x = fuzz::Int16(data, size, &i);
        const int y = fuzz::Int16(data, size, &i);
        settextstyle(0, flags & 8 ? 1 : 0, flags & 4 ? 2 : 1);

        unsigned char mem[kMaxLen + 1 + kGuard];
        std::memset(mem, kFill, sizeof mem);
        char* str = reinterpret_cast<char*>(mem);
        std::string given;
        if (entry == 0) {
            const std::size_t n = static_cast<std::size_t>(fuzz::Byte(data, size, &i));
            for (std::size_t k = 0; k < n; ++k) {
                const int b = fuzz::Byte(data, size, &i);
                if (static_cast<int>(k) < maxlen + 1) mem[k] = static_cast<unsigned char>(b);
            }
            // The editor cuts the text to maxlen characters.
            if (maxlen >= 0) given.assign(str, strnlen(str, static_cast<std::size_t>(maxlen)));
        }
        // Bytes from maxlen + 1 on are the caller's own and must stay.
        unsigned char before[sizeof mem];
        std::memcpy(before, mem, sizeof mem);

        Feed f{};
        f.data = data;
        f.size = size;
        f.pos = &i;
        f.escAtEnd = flags & 16;
        f.maxlen = entry == 2 ? 6 : entry == 3 ? 19 : maxlen;
        f.typedModel = entry == 0 ? given : "";
        const std::uint64_t drawn = korvel::headless::screen().pixelVersion();
        const short intBefore = static_cast<short>(x ^ y);
        short iv = intBefore;
        const long double ldBefore = -1.25L;
        long double ld = ldBefore;

        feeding = &f;
        switch (entry) {
        case 0:
            GetStringDefXY(x, y, str, maxlen);
            break;
        case 1:
            GetStringXY(x, y, str, maxlen);
            break;
        case 2:
            GetIntXY(x, y, &iv);
            break;
        default:
            GetLDoubleXY(x, y, &ld);
            break;
        }
        feeding = nullptr;

        const bool strings = entry < 2;
        if (strings && maxlen < 0) {
            // Returns at once: no key read, nothing drawn, nothing written.
            FUZZ_CHECK(f.last == 0);
            FUZZ_CHECK(korvel::headless::screen().pixelVersion() == drawn);
            FUZZ_CHECK(std::memcmp(mem, before, sizeof mem) == 0);
            continue;
        }
        // It returned on the Enter or Esc it was given, and read every key.
        FUZZ_CHECK(f.last == 13 || f.last == 27);
        FUZZ_CHECK(!kbhit());
        const std::string want = f.last == 27 ? "" : f.typedModel;
        if (strings) {
            FUZZ_CHECK(std::memcmp(mem + maxlen + 1, before + maxlen + 1,
                                   sizeof mem - static_cast<std::size_t>(maxlen) - 1) == 0);
            FUZZ_CHECK(std::strlen(str) <= static_cast<std::size_t>(maxlen));
            FUZZ_CHECK(want == str);
        } else if (entry == 2) {
            if (want.empty()) {
                FUZZ_CHECK(iv == intBefore);
            } else {
                const long v = std::strtol(want.c_str(), nullptr, 10);
                // Saturated at the field's bounds.
                FUZZ_CHECK(iv == (v > 32767 ? 32767 : v < -32768 ? -32768 : v));
            }
        } else {
            if (want.empty()) {
                FUZZ_CHECK(ld == ldBefore);
            } else {
                // Decimal only: no nan, and text without a digit reads as 0.
                FUZZ_CHECK(!std::isnan(ld));
                if (want.find_first_of("0123456789") == std::string::npos) FUZZ_CHECK(ld == 0);
            }
        }
    }
    korvel::headless::onTick(nullptr);
    fuzz::CheckPixels();
    return 0;
}

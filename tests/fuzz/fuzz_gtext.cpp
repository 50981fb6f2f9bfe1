// OutFormatTextXY on arbitrary bytes. An input is a run of calls, each two
// 16-bit little-endian coordinates and then its text up to a zero byte or the
// end; the style a call leaves (size, direction, grey-out, colour) is where
// the next one starts, as in the program.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzzcheck.h"
#include "graphics.h"
#include "gtext.h"
#include "headless.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool opened = fuzz::OpenGraphics();
    FUZZ_CHECK(opened);
    // Each input starts from the module's first style, so that it replays
    // alone; within the input the style carries from call to call.
    cleardevice();
    OutFormatTextXY(0, 0, "#s#h#g");
    setcolor(15);
    std::size_t i = 0;
    while (i < size) {
        const int x = fuzz::Int16(data, size, &i);
        const int y = fuzz::Int16(data, size, &i);
        std::size_t n = 0;
        while (i + n < size && data[i + n] != 0) ++n;
        // A block of exactly the text and its terminator, so that reading
        // past the end is caught.
        std::unique_ptr<char[]> text(new char[n + 1]);
        std::memcpy(text.get(), data + i, n);
        text[n] = 0;
        i += n + 1;
        OutFormatTextXY(x, y, text.get());
        // Only #s and #d set the size, so the cell is 8 or 16 pixels square.
        const int h = textheight("O");
        FUZZ_CHECK(h == 8 || h == 16);
        FUZZ_CHECK(textwidth("O") == h);
    }
    fuzz::CheckPixels();
    return 0;
}

// What the program shows natively for a list of keys, for the browser tests
// to compare the page with: the whole program on the headless backend, the
// keys typed in order (at the menu, or one per tick of the editor's delays),
// then the screen written out where the menu next waits for a key, or at the
// run's first refresh when the last key was R.
//
//   web_expect OUT KEY...   KEY: F1, F2, Enter, Esc, Backspace, Delete, or text typed
//
// OUT gets the 640 x 480 palette indices, then the 16 palette entries as
// 0xRRGGBB in four bytes each, least significant first.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "entry.h"
#include "graphics.h"
#include "headless.h"

namespace {

struct Named {
    const char* name;
    int code;
    bool ext;
};

constexpr std::array<Named, 6> kNamed{{
    {"F1", 59, true},
    {"F2", 60, true},
    {"Enter", 13, false},
    {"Esc", 27, false},
    {"Backspace", 8, false},
    {"Delete", 83, true},
}};

struct Key {
    int code;
    bool ext;
};

std::vector<Key> keys;
std::size_t next = 0;
bool running = false;
const char* out = nullptr;

[[noreturn]] void writeScreen() {
    const korvel::Screen& s = korvel::headless::screen();
    std::FILE* f = std::fopen(out, "wb");
    bool ok = f != nullptr && std::fwrite(s.pixels().data(), 1, s.pixels().size(), f) == s.pixels().size();
    for (std::uint32_t rgb : s.rgbPalette()) {
        const std::array<unsigned char, 4> bytes{static_cast<unsigned char>(rgb), static_cast<unsigned char>(rgb >> 8),
                                                 static_cast<unsigned char>(rgb >> 16), 0};
        ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    ok = f != nullptr && std::fclose(f) == 0 && ok;
    std::_Exit(ok ? 0 : 1);
}

bool isRun(const Key& k) { return !k.ext && (k.code == 'R' || k.code == 'r'); }

void typeNext() {
    const Key k = keys[next++];
    running = next == keys.size() && isRun(k);
    if (k.ext) {
        korvel::headless::typeExtended(k.code);
    } else {
        korvel::headless::typeKey(k.code);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT [KEY...]\n", argv[0]);
        return 2;
    }
    out = argv[1];
    for (int i = 2; i < argc; ++i) {
        bool named = false;
        for (const Named& n : kNamed) {
            if (std::strcmp(argv[i], n.name) == 0) {
                keys.push_back({n.code, n.ext});
                named = true;
            }
        }
        for (const char* p = argv[i]; !named && *p; ++p) keys.push_back({static_cast<unsigned char>(*p), false});
    }
    korvel::headless::reset();
    korvel::headless::onIdle([] {
        if (next == keys.size()) writeScreen();
        typeNext();
    });
    korvel::headless::onTick([](korvel::Nanos) {
        if (running) writeScreen();
        // The run's R waits for the menu, where the page's does too.
        const bool runLeft = next + 1 == keys.size() && isRun(keys[next]);
        if (!kbhit() && next < keys.size() && !runLeft) typeNext();
    });
    RunMain();
    return 1;
}

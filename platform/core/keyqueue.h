// The console's type-ahead buffer: like the PC's, it holds at most 15
// keystrokes and drops any more. getch hands out an extended keystroke as
// two bytes, 0 and then its scan code.
#ifndef KORVEL_PLATFORM_KEYQUEUE_H
#define KORVEL_PLATFORM_KEYQUEUE_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvel {

struct Keystroke {
    std::uint8_t code;  // character code 1 to 255, or 0 for an extended key
    std::uint8_t scan;  // scan code of an extended key
};

constexpr Keystroke character(std::uint8_t code) { return {code, 0}; }
constexpr Keystroke extended(std::uint8_t scan) { return {0, scan}; }

class KeyQueue {
public:
    static constexpr std::size_t kCapacity = 15;

    // False when the buffer was full and the keystroke was dropped.
    bool push(Keystroke key);
    bool pending() const { return pendingScan_ != 0 || count_ != 0; }
    // The next byte; only call while pending().
    int get();
    void clear() {
        count_ = 0;
        pendingScan_ = 0;
    }

private:
    std::array<Keystroke, kCapacity> ring_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    int pendingScan_ = 0;
};

}  // namespace korvel

#endif

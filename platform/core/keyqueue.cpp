/*
 * Keeps keystrokes in a ring for get, which spends two calls on an extended one, its scan code
 * waiting in pendingScan_ between them.
 */
#include "keyqueue.h"

namespace korvel {

bool KeyQueue::push(Keystroke key) {
    if (count_ == kCapacity) return false;
    ring_[(head_ + count_) % kCapacity] = key;
    ++count_;
    return true;
}

int KeyQueue::get() {
    if (pendingScan_) {
        const int scan = pendingScan_;
        pendingScan_ = 0;
        return scan;
    }
    if (count_ == 0) return 0;
    const Keystroke key = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    if (key.code == 0) pendingScan_ = key.scan;
    return key.code;
}

}  // namespace korvel

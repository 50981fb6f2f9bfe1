// From the page's key events to the DOS console's keystrokes, through the
// core's key translation (keymap.h): KeyboardEvent.code is the key's position (its
// scancode), KeyboardEvent.key the character it types, if it is one.
#ifndef KORVEL_PLATFORM_WEBKEYS_H
#define KORVEL_PLATFORM_WEBKEYS_H

#include "keymap.h"
#include "keyqueue.h"

namespace korvel {

// The modifiers held, as the page reports them (index.html).
enum WebModifier {
    kWebShift = 1,
    kWebCtrl = 2,
    kWebAlt = 4,
    kWebRightAlt = 8,  // Alt, held with the right Alt key
    kWebAltGraph = 16,
    kWebNumLock = 32,
};

struct WebKey {
    const char* code;  // KeyboardEvent.code
    const char* key;   // KeyboardEvent.key, UTF-8
    int modifiers;     // WebModifier bits
};

// Queues the keystrokes of one key press.
void translateWebKey(const WebKey& press, KeyTranslator& translator, KeyQueue& keys);

}  // namespace korvel

#endif

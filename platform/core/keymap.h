// From key presses and typed text to the DOS console's keystrokes.
//
// Each key press is decided by its scancode. Keys that type text (letters,
// digits, punctuation, space, AltGr characters, the keypad's digits with
// NumLock and its operators) give nothing on the press: their character
// comes with the text that the desktop's layout and input method produce, so
// the user's layout is followed and nothing counts twice. Every other key,
// and a text key held with Ctrl or Alt, gives its keystroke from the press
// alone, and any text that the press brings along is dropped.
//
// AltGr: layouts that switch levels with it may report it as a key of its
// own (kAltGrHeld). On X11, SDL 2.26 reports the usual ISO level-3 AltGr as
// plain right Alt, so a text key pressed with right Alt waits for its text:
// the key's own character means Alt+key, any other character is AltGr's.
#ifndef KORVEL_PLATFORM_KEYMAP_H
#define KORVEL_PLATFORM_KEYMAP_H

#include "keypress.h"
#include "keyqueue.h"

namespace korvel {

// Alt+Enter (either Enter) and F11: the window's own fullscreen switch,
// never a keystroke for the program.
bool isFullscreenToggle(const KeyPress& key);
// F12, with any modifiers: the window's screenshot key, likewise.
bool isScreenshotKey(const KeyPress& key);

class KeyTranslator {
public:
    // Queues the keystroke the press gives, if any.
    void keyDown(const KeyPress& key, KeyQueue& keys);
    // Queues one keystroke per character of the UTF-8 text that code page
    // 437 has; other characters are dropped.
    void text(const char* utf8, KeyQueue& keys);
    // The events that arrived together are all in: a right Alt press whose
    // text did not come is an Alt combination.
    void endOfEvents(KeyQueue& keys);
    // Forgets what was pending between a press and its text (focus lost).
    void reset();

private:
    void settle(KeyQueue& keys);

    bool dropText_ = false;  // the text that follows belongs to a press already taken
    // A right Alt press waiting for its text to tell Alt from AltGr.
    bool rightAltPending_ = false;
    char32_t rightAltKey_ = 0;
    Keystroke rightAltKeystroke_{0, 0};
};

}  // namespace korvel

#endif

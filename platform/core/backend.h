// What a display backend provides under the graphics and console functions.
// The shipped program links the window backend, the tests the headless one;
// each defines makeBackend().
#ifndef KORVEL_PLATFORM_BACKEND_H
#define KORVEL_PLATFORM_BACKEND_H

#include <memory>

#include "keyqueue.h"
#include "screen.h"

namespace korvel {

class Backend {
public:
    virtual ~Backend() = default;

    // Opens the display for the screen; false when no display can be had.
    virtual bool open(Screen& screen, KeyQueue& keys) = 0;
    virtual void close() = 0;

    // Graphics mode. The display scans out at every refresh of its clock,
    // whatever the program does: waiting shows what was drawn and takes in
    // key presses, and so does drawing, which calls drawing() every so
    // often (see checkDisplayEvery) to let a refresh that came meanwhile
    // show the screen and take in events.
    virtual void drawing() = 0;
    // getch handed out a key that was waiting before the picture it was
    // called at could be shown (a key at the end of a run that goes
    // straight into the next): that picture must still be on the screen for
    // a whole refresh before anything clears it. clearing() comes before
    // every clear of the screen and pays what is owed.
    virtual void owePicture() = 0;
    virtual void clearing() = 0;
    virtual void waitRefresh() = 0;
    virtual void sleepFor(unsigned milliseconds) = 0;
    virtual void waitForKey() = 0;  // returns once keys.pending()
    virtual void pollInput() = 0;   // takes in what has arrived, without waiting

    // Text mode, before graphics is opened or after it failed or closed.
    virtual int textGetch() = 0;
    virtual bool textKbhit() = 0;

    // The start text could not be read: one line on stderr, then status 2.
    virtual void badSettings(const char* text, const char* why);
    // The program shared new settings (sharedSettings() holds them).
    virtual void settingsShared() {}
};

std::unique_ptr<Backend> makeBackend();

}  // namespace korvel

#endif

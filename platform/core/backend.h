// What a display backend provides under the graphics and console functions.
// The shipped program links the window backend, the tests the headless one;
// each defines makeBackend().
#ifndef KORVEL_PLATFORM_BACKEND_H
#define KORVEL_PLATFORM_BACKEND_H

#include <cstdint>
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
    virtual void waitRefresh() = 0;
    virtual void sleepFor(unsigned milliseconds) = 0;
    virtual void waitForKey() = 0;  // returns once keys.pending(), or an end is asked
    virtual void pollInput() = 0;   // takes in what has arrived, without waiting

    // The screen's pixels (Screen::pixelVersion) as the display last showed them.
    virtual std::uint64_t shownPixels() const = 0;
    // Waits, taking in key presses and showing nothing, until the display
    // may show a new picture: until the refresh after the one it last
    // showed a picture in has begun (at once when that one has).
    virtual void waitShowable() = 0;
    // Shows the screen now, a picture the display was free to show (see
    // waitShowable).
    virtual void showNow() = 0;

    // The user asked for the end (closed the window, sent a signal): every
    // wait and look returns early from then on, and the caller closes
    // graphics and calls end().
    bool endAsked() const { return endAsked_; }
    // Ends the process as the ask has it: status 0, unless a backend knows
    // better (a signal ends it by that signal).
    [[noreturn]] virtual void end();

    // Text mode, before graphics is opened or after it failed or closed.
    virtual int textGetch() = 0;
    virtual bool textKbhit() = 0;

    // The start text could not be read: one line on stderr, then status 2.
    virtual void badSettings(const char* text, const char* why);
    // The program shared new settings (sharedSettings() holds them).
    virtual void settingsShared() {}
    // A run began (true) or ended (false): see runturns.
    virtual void runTurns(bool /*turning*/) {}

protected:
    void askEnd() { endAsked_ = true; }
    void forgetEnd() { endAsked_ = false; }

private:
    bool endAsked_ = false;
};

std::unique_ptr<Backend> makeBackend();

}  // namespace korvel

#endif

// How the process ends on a signal, and the terminal it leaves as it found
// it, whatever ends it.
#ifndef KORVEL_PLATFORM_SIGNALS_H
#define KORVEL_PLATFORM_SIGNALS_H

#include <termios.h>

namespace korvel {

// Catches the signals that end a process, where they are not ignored.
// SIGINT, SIGTERM and SIGHUP ask for a clean end (stopSignal() tells which);
// when that has not come about within 60 ms, or when a second one comes,
// the process ends by the signal anyway. Every other such signal ends it at
// once, the terminal restored. A stop (Ctrl+Z) gives the terminal back as
// it was found, and going on in the foreground sets it for the key read
// again. A write to a lost display connection fails instead of killing the
// process with SIGPIPE. Call from the main thread.
void installSignalHandlers();

// The signal that asked for the end, or 0.
int stopSignal();

// Lengthens the 60 ms a stop signal gives the clean-up by this much, for
// work that must be finished or reported first; 0 again when there is none.
// Safe from any thread.
void setExtraGrace(long nanos);

// While the clean-up waits on work with a bound of its own (pictures in
// writing), the grace period stands still, and once it is over the 60 ms
// start again: a main thread that wakes late on a loaded machine is not a
// stuck one, and what it reports at the bound must not be cut short. Safe
// from any thread; nothing when no stop signal came.
class GraceHeld {
public:
    GraceHeld();
    ~GraceHeld();
    GraceHeld(const GraceHeld&) = delete;
    GraceHeld& operator=(const GraceHeld&) = delete;

private:
    bool held_;
};

// Once the clean-up is done: ends the process by stopSignal(), as its
// default action would, so the shell sees that signal.
[[noreturn]] void endBySignal();

// Puts the terminal back as it was before a RawTerminal changed it. Safe
// in a signal handler.
void restoreTerminal();

// Where the program's last line before it ends goes: stderr, or, while the
// libraries' stderr is held apart, the stderr it stands for. Safe in a
// signal handler and from any thread.
int lastWords();
void setLastWords(int fd);

// The terminal without echo or line editing while a key is read, as the
// console's getch has it; restored afterwards, or by whatever ends the
// process meanwhile.
class RawTerminal {
public:
    RawTerminal();
    ~RawTerminal() { restoreTerminal(); }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool active() const;
};

}  // namespace korvel

#endif

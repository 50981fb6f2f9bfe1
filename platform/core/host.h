// What the program says to the host it runs on, and asks of it, beyond the
// graphics library of graphics.h: its options, read with the host's own on
// the command line; the settings a saved picture carries; a start text it
// cannot use; and the settings and pace it shares. Plain functions, as
// graphics.h has them: every backend's host answers them alike.
#ifndef KORVEL_PLATFORM_HOST_H
#define KORVEL_PLATFORM_HOST_H

// One of the program's own options.
struct programoption {
    const char* name;  // the long name
    int letter;        // the short name, or 0 for none
    int takesarg;      // non-zero when it takes an argument
    const char* help;  // its lines in --help, each ending in a newline
};

// The program's side of the command line: what --help says around the
// host's options, and the program's options, each handed to take(index in
// options, its argument or null) in the order the command line gives them.
struct programcommandline {
    const char* about;  // under the usage line
    const programoption* options;
    int count;
    const char* more;  // after the host's keys
    void (*take)(int option, const char* arg);
};

// Reads the command line: the host's options (the window's, --help and
// --version) and the program's; --help, --version and a command line that
// cannot be used end the process.
void parsecommandline(int argc, char* argv[], const programcommandline* program);

// The settings text a picture saved of the screen carries, into text (size
// characters with its end) and 1; 0, with why (whysize characters), when
// the picture cannot be read or has none.
int picturesettings(const char* path, char* text, int size, char* why, int whysize);

// Non-zero when the host shows nothing but runs: a screensaver's window,
// where no key ever comes and the program starts straight into its run.
int runsonly();

// A start text that cannot be read, and why: the desktop says so and ends
// with status 2; the page says so and the program goes on as it is.
void badsettings(const char* text, const char* why);

// The program's settings as text, and the pace of its runs (palette steps
// and refreshes a frame), for the pictures saved of the screen and the
// page's address.
void sharesettings(const char* text, int steps, int sweeps);

// A run begins (non-zero: its drawing, then its turning) or has ended: the
// host holds the desktop's screensaver off only in between.
void runturns(int turning);

#endif

// The program's own options on the command line, read along with the
// host's: the settings to start with, given as text (-S, --settings) or
// taken from a saved picture (--settings-from), and a run at once (-r,
// --run), and the speed and the number of spirals over those settings, as a
// screensaver's settings dialog gives them (--sweeps, --spirals). The help says what they are and how the settings are
// written.
#ifndef KORVEL_APP_OPTIONS_H
#define KORVEL_APP_OPTIONS_H

struct optionst {
    const char* settings;  // the settings text to start with, or null
    int run;               // non-zero: a run first, rather than the menu
    short sweeps;          // the sweeps / step, over the settings' (0: theirs)
    short spirals;         // the number of spirals, over the settings' (0: theirs)
};

// Reads the command line; --help, --version, a command line that cannot be
// used and a picture without settings end the process.
void ReadOptions(int argc, char* argv[], optionst* o);

#endif

#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "host.h"

namespace {

// Room for a picture's settings text, well past the longest the menu writes.
enum { PICTURETEXTLEN = 4096, PICTUREWHYLEN = 256 };

enum { OPTSETTINGS, OPTSETTINGSFROM, OPTSWEEPS, OPTSPIRALS, OPTRUN, OPTIONS };

const programoption opts[OPTIONS] = {
    {"settings", 'S', 1,
     "  -S, --settings=TEXT\n"
     "                     start with these settings (see below)\n"},
    {"settings-from", 0, 1,
     "      --settings-from=FILE.png\n"
     "                     start with the settings a picture was saved with\n"},
    {"sweeps", 0, 1,
     "      --sweeps=N     the sweeps / step, 1 to 99, over the settings' (the\n"
     "                     speed: the screen refreshes each palette step takes)\n"},
    {"spirals", 0, 1, "      --spirals=N    the number of spirals, 1 to 3, over the settings'\n"},
    {"run", 'r', 0,
     "  -r, --run          start with a run rather than the menu; a key ends it\n"
     "                     and shows the menu\n"},
};

const char* const about =
    "Spiral bands drawn once on a 640 x 480, 16-colour screen, then set turning\n"
    "by rotating the palette.\n";

const char* const settingshelp =
    "The settings are one text, which every picture saved carries: k1 and then,\n"
    "each after a dot, n and the number of spirals, e and the spiral edited, w\n"
    "and the sweeps / step (or t and the steps / sweep), then each spiral's\n"
    "start, stop, arms, twist and direction (cw or acw) after commas. The\n"
    "defaults are\n"
    "  korvel -S k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw\n"
    "Numbers beyond the menu's ranges are taken as the menu takes them.\n";

// A whole number from low to high, digits only; 0 for anything else.
short Count(const char* text, int low, int high) {
    long n = 0;
    if (*text == 0) return 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9' || n > high) return 0;
        n = n * 10 + (*p - '0');
    }
    return n >= low && n <= high ? static_cast<short>(n) : 0;
}

// The count an option gives, or one line and the end of the start.
short CountOption(const char* name, const char* arg, int low, int high) {
    const short n = Count(arg, low, high);
    if (n == 0) {
        fprintf(stderr, "korvel: invalid %s '%s' (a whole number from %d to %d)\n", name, arg, low, high);
        exit(2);
    }
    return n;
}

optionst* reading;
char picturetext[PICTURETEXTLEN];

// Each option as it comes: the last settings given count.
void Take(int option, const char* arg) {
    char why[PICTUREWHYLEN];
    switch (option) {
    case OPTSETTINGS:
        reading->settings = arg;
        break;
    case OPTSETTINGSFROM:
        // A picture without settings ends the start, as a bad text does.
        if (!picturesettings(arg, picturetext, PICTURETEXTLEN, why, PICTUREWHYLEN)) {
            fprintf(stderr, "korvel: cannot take the settings from %s: %s\n", arg, why);
            exit(2);
        }
        reading->settings = picturetext;
        break;
    case OPTSWEEPS:
        reading->sweeps = CountOption("sweeps / step", arg, 1, 99);
        break;
    case OPTSPIRALS:
        reading->spirals = CountOption("number of spirals", arg, 1, 3);
        break;
    case OPTRUN:
        reading->run = 1;
        break;
    default:
        break;
    }
}

}  // namespace

void ReadOptions(int argc, char* argv[], optionst* o) {
    static const programcommandline program = {about, opts, OPTIONS, settingshelp, Take};
    o->settings = nullptr;
    o->run = 0;
    o->sweeps = 0;
    o->spirals = 0;
    reading = o;
    parsecommandline(argc, argv, &program);
    // A screensaver's window shows the run alone.
    if (runsonly()) o->run = 1;
    reading = nullptr;
}

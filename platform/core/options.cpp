// The command line: GNU-style options for the window, --help and --version.
#include "options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics.h"
#ifndef __EMSCRIPTEN__
#include "png.h"
#endif

namespace korvel {
namespace {

WindowOptions options;
StartOptions start;

constexpr const char* kName = "korvel";
// Status for a command line that cannot be used, as GNU tools give.
constexpr int kUsageStatus = 2;

constexpr const char* kUsage =
    "Usage: korvel [OPTION]...\n"
    "Spiral bands drawn once on a 640 x 480, 16-colour screen, then set turning\n"
    "by rotating the palette.\n"
    "\n"
    "  -f, --fullscreen   start in fullscreen\n"
    "  -w, --window       start in a window (the default)\n"
    "  -s, --scale=N      open the window at N times 640 x 480, N from 1 to 8;\n"
    "                     the default, or a scale too large for the desktop,\n"
    "                     is the largest that fits\n"
    "  -S, --settings=TEXT\n"
    "                     start with these settings (see below)\n"
    "      --settings-from=FILE.png\n"
    "                     start with the settings a picture was saved with\n"
    "  -r, --run          start with a run rather than the menu; a key ends it\n"
    "                     and shows the menu\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Keys besides the menu's own: F11 or Alt+Enter switches fullscreen on and\n"
    "off; F12 saves the screen as a PNG picture, korvel-DATE-TIME.png, in the\n"
    "pictures folder (XDG_PICTURES_DIR as ~/.config/user-dirs.dirs sets it, else\n"
    "~/Pictures if it exists), or else in the home folder. Shift+F12 saves a\n"
    "run's whole palette cycle there as an animated PNG that loops.\n"
    "\n"
    "The settings are one text, which every picture saved carries: k1 and then,\n"
    "each after a dot, n and the number of spirals, e and the spiral edited, w\n"
    "and the sweeps / step (or t and the steps / sweep), then each spiral's\n"
    "start, stop, arms, twist and direction (cw or acw) after commas. The\n"
    "defaults are\n"
    "  korvel -S k1.n3.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw\n"
    "Numbers beyond the menu's ranges are taken as the menu takes them.\n";

constexpr const char* kVersion = "korvel " KORVEL_VERSION "\n" KORVEL_COPYRIGHT
                                 "\n"
                                 "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";

// At exit, as GNU programs do: output that could not be written (a full
// disk, a closed pipe) is a failure, one line on stderr and status 1.
void closeStdout() {
    const bool failed = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) == 0 && !failed) return;
    if (errno != 0) {
        std::fprintf(stderr, "%s: write error: %s\n", kName, std::strerror(errno));
    } else {
        std::fprintf(stderr, "%s: write error\n", kName);
    }
    _exit(1);
}

[[noreturn]] void usageError() {
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kName);
    std::exit(kUsageStatus);
}

// A whole number from 1 to kMaxScale, digits only; 0 for anything else.
int parseScale(const char* text) {
    if (*text < '0' || *text > '9') return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == 0 && n >= 1 && n <= kMaxScale ? static_cast<int>(n) : 0;
}

// The settings text a picture carries; a file without it ends the start
// with one line, as a bad text does.
std::string settingsFrom(const char* path) {
#ifdef __EMSCRIPTEN__
    std::fprintf(stderr, "%s: cannot take the settings from %s: the page has no files\n", kName, path);
#else
    std::string why;
    if (auto text = readPngText(path, kSettingsKeyword, why)) return *text;
    std::fprintf(stderr, "%s: cannot take the settings from %s: %s\n", kName, path, why.c_str());
#endif
    std::exit(kUsageStatus);
}

}  // namespace

const WindowOptions& windowOptions() { return options; }
const StartOptions& startOptions() { return start; }

}  // namespace korvel

void parsecommandline(int argc, char* argv[]) {
    using korvel::options;
    static const bool checksOutput = std::atexit(korvel::closeStdout) == 0;
    (void)checksOutput;
    constexpr option kLong[] = {
        {"fullscreen", no_argument, nullptr, 'f'},
        {"window", no_argument, nullptr, 'w'},
        {"scale", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"settings", required_argument, nullptr, 'S'},
        {"run", no_argument, nullptr, 'r'},
        {"settings-from", required_argument, nullptr, 'F'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt names the program by argv[0]; the messages say korvel however
    // it was started. getopt may reorder the copy, never the caller's.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    char name[] = "korvel";
    if (argc > 0) args[0] = name;
    optind = 0;  // a fresh scan, even if a scan ran before in this process
    opterr = 1;
    options = {};
    korvel::start = {};
    for (int c; (c = getopt_long(argc, args.data(), "fws:hVS:r", kLong, nullptr)) != -1;) {
        switch (c) {
        case 'f':
            options.fullscreen = true;
            break;
        case 'w':
            options.fullscreen = false;
            break;
        case 's':
            options.scale = korvel::parseScale(optarg);
            if (options.scale == 0) {
                std::fprintf(stderr, "%s: invalid scale '%s' (a whole number from 1 to %d)\n", korvel::kName, optarg,
                             korvel::kMaxScale);
                korvel::usageError();
            }
            break;
        case 'S':
            korvel::start.settings = optarg;
            break;
        case 'F':
            korvel::start.settings = korvel::settingsFrom(optarg);
            break;
        case 'r':
            korvel::start.run = true;
            break;
        case 'h':
            std::fputs(korvel::kUsage, stdout);
            std::exit(0);
        case 'V':
            std::fputs(korvel::kVersion, stdout);
            std::exit(0);
        default:  // getopt has said what was wrong
            korvel::usageError();
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "%s: extra operand '%s'\n", korvel::kName, args[static_cast<std::size_t>(optind)]);
        korvel::usageError();
    }
}

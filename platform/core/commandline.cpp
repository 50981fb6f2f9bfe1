// The command line: GNU-style options for the window, --help and --version,
// and the program's own options, read in one pass.
#include "commandline.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"

namespace korvel {
namespace {

WindowOptions options;

constexpr const char* kName = "korvel";
// Status for a command line that cannot be used, as GNU tools give.
constexpr int kUsageStatus = 2;

constexpr const char* kUsageLine = "Usage: korvel [OPTION]...\n";

constexpr const char* kWindowHelp =
    "\n"
    "  -f, --fullscreen   start in fullscreen\n"
    "  -w, --window       start in a window (the default)\n"
    "  -s, --scale=N      open the window at N times 640 x 480, N from 1 to 8;\n"
    "                     the default, or a scale too large for the desktop,\n"
    "                     is the largest that fits\n"
    "      --root         as a screensaver: the run alone, drawn on the root\n"
    "                     window, or in the window $XSCREENSAVER_WINDOW names\n"
    "      --window-id=ID as a screensaver: the run alone, drawn in the X window\n"
    "                     ID (0x and hexadecimal digits, or decimal)\n";

constexpr const char* kHostHelp =
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Keys besides the menu's own: F11 or Alt+Enter switches fullscreen on and\n"
    "off; F12 saves the screen as a PNG picture, korvel-DATE-TIME.png, in the\n"
    "pictures folder (XDG_PICTURES_DIR as ~/.config/user-dirs.dirs sets it, else\n"
    "~/Pictures if it exists), or else in the home folder. Shift+F12 saves a\n"
    "run's whole palette cycle there as an animated PNG that loops.\n"
    "\n";

constexpr const char* kVersion = "korvel " KORVEL_VERSION "\n" KORVEL_COPYRIGHT
                                 "\n"
                                 "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";

// getopt's code for the program's option i when it has no short name: past
// every character, so it meets no short option.
constexpr int kProgramCodes = 0x100;
// The host's options without a short name, below those.
constexpr int kRoot = 0x80, kWindowId = 0x81;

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

[[noreturn]] void help(const programcommandline& program) {
    std::fputs(kUsageLine, stdout);
    std::fputs(program.about, stdout);
    std::fputs(kWindowHelp, stdout);
    for (int i = 0; i < program.count; ++i) std::fputs(program.options[i].help, stdout);
    std::fputs(kHostHelp, stdout);
    std::fputs(program.more, stdout);
    std::exit(0);
}

// A whole number from 1 to kMaxScale, digits only; 0 for anything else.
int parseScale(const char* text) {
    if (*text < '0' || *text > '9') return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == 0 && n >= 1 && n <= kMaxScale ? static_cast<int>(n) : 0;
}

int programCode(const programoption& option, int i) { return option.letter != 0 ? option.letter : kProgramCodes + i; }

// The program's option that getopt gave as code, or -1.
int programOption(const programcommandline& program, int code) {
    for (int i = 0; i < program.count; ++i) {
        if (programCode(program.options[i], i) == code) return i;
    }
    return -1;
}

// The screensaver daemons' own spellings, -root and -window-id, as the
// long options they stand for.
char* longSpelling(char* arg) {
    static char root[] = "--root";
    static char windowId[] = "--window-id";
    if (std::strcmp(arg, "-root") == 0) return root;
    if (std::strcmp(arg, "-window-id") == 0) return windowId;
    return arg;
}

}  // namespace

bool parseWindowId(const char* text, unsigned long& id) {
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (*digits == 0 || std::strspn(digits, allowed) != std::strlen(digits)) return false;
    errno = 0;
    const unsigned long n = std::strtoul(digits, nullptr, hex ? 16 : 10);
    // X resource ids have 29 bits, and none is 0.
    if (errno != 0 || n == 0 || n > 0x1FFFFFFFUL) return false;
    id = n;
    return true;
}

const WindowOptions& windowOptions() { return options; }

}  // namespace korvel

void parsecommandline(int argc, char* argv[], const programcommandline* program) {
    using korvel::options;
    static const bool checksOutput = std::atexit(korvel::closeStdout) == 0;
    (void)checksOutput;
    std::vector<option> longOptions = {
        {"fullscreen", no_argument, nullptr, 'f'},
        {"window", no_argument, nullptr, 'w'},
        {"scale", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"root", no_argument, nullptr, korvel::kRoot},
        {"window-id", required_argument, nullptr, korvel::kWindowId},
    };
    std::string shortOptions = "fws:hV";
    for (int i = 0; i < program->count; ++i) {
        const programoption& o = program->options[i];
        longOptions.push_back(
            {o.name, o.takesarg ? required_argument : no_argument, nullptr, korvel::programCode(o, i)});
        if (o.letter == 0) continue;
        shortOptions += static_cast<char>(o.letter);
        if (o.takesarg) shortOptions += ':';
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // getopt names the program by argv[0]; the messages say korvel however
    // it was started. getopt may reorder the copy, never the caller's.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    char name[] = "korvel";
    if (argc > 0) args[0] = name;
    std::transform(args.begin() + std::min(argc, 1), args.begin() + argc, args.begin() + std::min(argc, 1),
                   korvel::longSpelling);
    optind = 0;  // a fresh scan, even if a scan ran before in this process
    opterr = 1;
    options = {};
    for (int c; (c = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr)) != -1;) {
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
        case korvel::kRoot:
            if (options.into != korvel::WindowOptions::Into::GivenWindow)
                options.into = korvel::WindowOptions::Into::Root;
            break;
        case korvel::kWindowId:
            if (!korvel::parseWindowId(optarg, options.windowId)) {
                std::fprintf(stderr, "%s: invalid window id '%s' (0x and hexadecimal digits, or decimal)\n",
                             korvel::kName, optarg);
                korvel::usageError();
            }
            options.into = korvel::WindowOptions::Into::GivenWindow;
            break;
        case 'h':
            korvel::help(*program);
        case 'V':
            std::fputs(korvel::kVersion, stdout);
            std::exit(0);
        default:
            if (const int i = korvel::programOption(*program, c); i >= 0) {
                program->take(i, optarg);
                break;
            }
            korvel::usageError();  // getopt has said what was wrong
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "%s: extra operand '%s'\n", korvel::kName, args[static_cast<std::size_t>(optind)]);
        korvel::usageError();
    }
}

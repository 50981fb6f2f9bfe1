// What the command line asks of the window, for the backend that opens it.
#ifndef KORVEL_PLATFORM_OPTIONS_H
#define KORVEL_PLATFORM_OPTIONS_H

#include <optional>
#include <string>

namespace korvel {

constexpr int kMaxScale = 8;

struct WindowOptions {
    bool fullscreen = false;
    int scale = 0;  // 1 ... kMaxScale, or 0: the largest that fits
};

const WindowOptions& windowOptions();

// What the command line asks of the program's start: settings to start
// with, as text (given, or read from a picture), and a run at once.
struct StartOptions {
    std::optional<std::string> settings;
    bool run = false;
};

const StartOptions& startOptions();

// The keyword of the PNG text chunk that carries the settings.
constexpr const char* kSettingsKeyword = "korvel-settings";

}  // namespace korvel

#endif

// The host's side of host.h, common to every backend; what differs goes to
// the backend (Backend::badSettings, Backend::settingsShared).
#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "backend.h"
#include "commandline.h"
#include "screenstate.h"
#include "sharedsettings.h"
#ifndef __EMSCRIPTEN__
#include "png.h"
#endif

namespace korvel {
namespace {

SharedSettings shared;

}  // namespace

const SharedSettings& sharedSettings() { return shared; }

// One line, whatever the text holds: what cannot be printed shows as '?'.
void Backend::badSettings(const char* text, const char* why) {
    std::string line = std::string("korvel: settings '") + text + "': " + why;
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(2);
}

}  // namespace korvel

int picturesettings(const char* path, char* text, int size, char* why, int whysize) {
#ifdef __EMSCRIPTEN__
    (void)path;
    (void)text;
    (void)size;
    std::snprintf(why, static_cast<std::size_t>(whysize), "the page has no files");
    return 0;
#else
    std::string reason;
    const auto found = korvel::readPngText(path, korvel::kSettingsKeyword, reason);
    if (found && found->size() >= static_cast<std::size_t>(size)) reason = "its settings text is too long";
    if (!found || !reason.empty()) {
        std::snprintf(why, static_cast<std::size_t>(whysize), "%s", reason.c_str());
        return 0;
    }
    std::snprintf(text, static_cast<std::size_t>(size), "%s", found->c_str());
    return 1;
#endif
}

int runsonly() { return korvel::windowOptions().into != korvel::WindowOptions::Into::OwnWindow ? 1 : 0; }

void badsettings(const char* text, const char* why) { korvel::activeBackend().badSettings(text, why); }

void sharesettings(const char* text, int steps, int sweeps) {
    korvel::SharedSettings& s = korvel::shared;
    if (s.text == text && s.steps == steps && s.sweeps == sweeps) return;
    s = {text, steps, sweeps};
    korvel::activeBackend().settingsShared();
}

void runturns(int turning) { korvel::activeBackend().runTurns(turning != 0); }

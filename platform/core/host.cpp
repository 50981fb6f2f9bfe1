// The host's side of host.h, common to every backend; what differs goes to
// the backend (Backend::badSettings, Backend::settingsShared).
#include "host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// What of a text goes into a line on a terminal: UTF-8 as it stands, and
// '?' for what a terminal would act on or could not show (C0 and C1
// controls, DEL, bytes that are no UTF-8); at most `most` bytes of it, and
// "..." when there was more.
std::string printable(const char* text, std::size_t most) {
    std::string out;
    const std::size_t length = std::strlen(text);
    std::size_t i = 0;
    while (i < length && out.size() < most) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Bytes in the sequence, by the first one's top four bits (none
        // for a byte that only continues one).
        constexpr std::size_t kLength[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4};
        const std::size_t n = kLength[lead >> 4];
        std::uint32_t code = n == 1 ? lead : n == 0 ? 0 : lead & (0x7F >> n);
        bool valid = n > 0 && i + n <= length && lead < 0xF8;
        for (std::size_t k = 1; valid && k < n; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        if (!valid || control) {
            out += '?';
            i += valid ? n : 1;
        } else {
            out.append(text + i, n);
            i += n;
        }
    }
    if (i < length) out += "...";
    return out;
}

}  // namespace

const SharedSettings& sharedSettings() { return shared; }

// One line, whatever the text holds: of a long text its start.
void Backend::badSettings(const char* text, const char* why) {
    constexpr std::size_t kShown = 120;
    std::fprintf(stderr, "korvel: settings '%s': %s\n", printable(text, kShown).c_str(),
                 printable(why, kShown).c_str());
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

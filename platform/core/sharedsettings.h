// What the program last shared of its settings (sharesettings in host.h),
// for the backends that save pictures or show an address.
#ifndef KORVEL_PLATFORM_SHAREDSETTINGS_H
#define KORVEL_PLATFORM_SHAREDSETTINGS_H

#include <string>

namespace korvel {

// The text, empty before the program shared any, and its runs' palette
// steps and refreshes a frame.
struct SharedSettings {
    std::string text;
    int steps = 1;
    int sweeps = 1;
};
const SharedSettings& sharedSettings();

}  // namespace korvel

#endif

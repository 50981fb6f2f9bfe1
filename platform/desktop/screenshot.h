// F12's pictures of the screen: PNG files named by the time they were taken,
// in the user's pictures folder, never over an existing file.
#ifndef KORVEL_PLATFORM_SCREENSHOT_H
#define KORVEL_PLATFORM_SCREENSHOT_H

#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "screen.h"
#include "state.h"

namespace korvel {

// XDG_PICTURES_DIR as $XDG_CONFIG_HOME/user-dirs.dirs (or the environment)
// sets it; else ~/Pictures when it exists; else the current folder.
std::filesystem::path picturesFolder();

// The value of XDG_PICTURES_DIR in the text of a user-dirs.dirs file, with
// $HOME expanded; empty when the file does not set it.
std::string picturesEntry(const std::string& dirsFile, const std::string& home);

// Writes the screen as korvel-YYYYMMDD-HHMMSS.png (then -2, -3, ...) in
// folder, by way of a temporary file there, so that nothing half-written
// and no existing file is ever left in that name. Says on stderr where it
// went, or what stopped it. Gives the path, or an empty one on failure.
// The settings go in the file and the line; with animation, the file is the
// run's whole palette cycle instead of the still screen.
std::filesystem::path saveScreenshot(const Screen& screen, const std::filesystem::path& folder, std::time_t when,
                                     const SharedSettings& settings = {}, bool animation = false);

// Takes pictures without holding up the caller: the screen is copied as it
// is, and written while the program goes on.
class Screenshots {
public:
    Screenshots() = default;
    ~Screenshots() { finish(); }
    Screenshots(const Screenshots&) = delete;
    Screenshots& operator=(const Screenshots&) = delete;

    void take(const Screen& screen, const SharedSettings& settings = {}, bool animation = false);
    // Waits until every picture taken is written.
    void finish();

private:
    std::vector<std::future<void>> pending_;
};

}  // namespace korvel

#endif

// F12's pictures of the screen: PNG files named by the time they were taken,
// in the user's pictures folder, never over an existing file.
#ifndef KORVEL_PLATFORM_SCREENSHOT_H
#define KORVEL_PLATFORM_SCREENSHOT_H

#include <array>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "screen.h"
#include "sharedsettings.h"

namespace korvel {

// XDG_PICTURES_DIR as $XDG_CONFIG_HOME/user-dirs.dirs (or the environment)
// sets it; else ~/Pictures when it exists and no user-dirs.dirs says
// otherwise; else the home folder; the current folder only with no home.
std::filesystem::path picturesFolder();

// The value of XDG_PICTURES_DIR in the text of a user-dirs.dirs file, with
// $HOME expanded; empty when the file does not set it.
std::string picturesEntry(const std::string& dirsFile, const std::string& home);

// Writes the screen as korvel-YYYYMMDD-HHMMSS.png (then -2, -3, ...) in
// folder. The picture is written into a file with no name, which is given
// its name only when whole and never takes one that exists: no other file
// in the folder is ever opened, replaced or removed, whatever happens there
// meanwhile. Says on stderr where it went, or what stopped it and what it
// tried. Gives the path, or an empty one on failure. The settings go in the
// file and the line; with animation, the file is the run's whole palette
// cycle instead of the still screen.
std::filesystem::path saveScreenshot(const Screen& screen, const std::filesystem::path& folder, std::time_t when,
                                     const SharedSettings& settings = {}, bool animation = false);

// Whether the memory this thread asks for now is a picture's: memory a
// picture cannot get costs the picture, not the program.
bool pictureMemory();

// Takes pictures without holding up the caller: the screen is copied as it
// is, and one writer thread, behind the program for the processor, writes
// the copies in turn. A picture taken while kWaiting are still to be
// written is refused with a line on stderr.
class Screenshots {
public:
    static constexpr int kWaiting = 4;

    Screenshots() = default;
    ~Screenshots();
    Screenshots(const Screenshots&) = delete;
    Screenshots& operator=(const Screenshots&) = delete;

    void take(const Screen& screen, const SharedSettings& settings = {}, bool animation = false);
    // Waits until every picture taken is written.
    void finish();

private:
    struct Shot {
        Shot(const Screen& s, std::time_t w, const SharedSettings& t, bool a)
            : screen(s), when(w), settings(t), animation(a) {}
        Screen screen;
        std::time_t when;
        SharedSettings settings;
        bool animation;
    };
    bool startWriter();
    void write();

    std::mutex lock_;
    std::condition_variable changed_;
    std::array<std::unique_ptr<Shot>, kWaiting> queue_;  // a ring, first at head_
    int head_ = 0;
    int count_ = 0;
    bool stop_ = false;
    std::thread writer_;
};

}  // namespace korvel

#endif

// F12's pictures of the screen: PNG files named by the time they were taken,
// in the user's pictures folder, never over an existing file.
#ifndef KORVEL_PLATFORM_SCREENSHOT_H
#define KORVEL_PLATFORM_SCREENSHOT_H

#include <array>
#include <chrono>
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
// A picture given up on at the program's end has had its line already: the
// writer names a picture and says its line holding lock, and only while
// abandoned is false; settled says it did.
struct Placing {
    std::mutex& lock;
    const bool& abandoned;
    bool& settled;
};
std::filesystem::path saveScreenshot(const Screen& screen, const std::filesystem::path& folder, std::time_t when,
                                     const SharedSettings& settings = {}, bool animation = false,
                                     const Placing* placing = nullptr);

// How long an end other than Q's (a signal, the display lost) waits for the
// pictures still being written.
constexpr std::chrono::seconds kPicturesAtTheEnd{5};

// At such an end: the pictures still being written finished within
// kPicturesAtTheEnd, and one line for each that was not.
void finishPictures();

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

    Screenshots();
    ~Screenshots();
    Screenshots(const Screenshots&) = delete;
    Screenshots& operator=(const Screenshots&) = delete;

    void take(const Screen& screen, const SharedSettings& settings = {}, bool animation = false);
    // Waits until every picture taken is written.
    void finish();
    // Waits as long as bound at most; then gives up on the pictures not yet
    // written, with a line for each. False when it gave up.
    bool finish(std::chrono::nanoseconds bound);

private:
    struct Shot {
        Shot(const Screen& s, std::time_t w, const SharedSettings& t, bool a)
            : screen(s), when(w), settings(t), animation(a) {}
        Screen screen;
        std::time_t when;
        SharedSettings settings;
        bool animation;
        bool settled = false;  // its line said, saved or not
    };
    bool startWriter();
    void write();

    std::mutex lock_;
    std::condition_variable changed_;
    std::array<std::unique_ptr<Shot>, kWaiting> queue_;  // a ring, first at head_
    int head_ = 0;
    int count_ = 0;
    bool stop_ = false;
    bool abandoned_ = false;
    std::thread writer_;
};

}  // namespace korvel

#endif

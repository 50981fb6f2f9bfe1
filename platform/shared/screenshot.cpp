#include "screenshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>

#include "png.h"
#include "signals.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// The nicest a thread can be.
constexpr int kWriterNice = 19;

thread_local bool forPicture = false;

// This thread's memory is a picture's for as long as it lives.
class PictureMemory {
public:
    PictureMemory() : was_(forPicture) { forPicture = true; }
    ~PictureMemory() { forPicture = was_; }
    PictureMemory(const PictureMemory&) = delete;
    PictureMemory& operator=(const PictureMemory&) = delete;

private:
    bool was_;
};

// A descriptor that is closed when done with.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shell-quoted value of a user-dirs.dirs line: backslash escapes a
// character; a leading $HOME is the home folder.
std::string unquote(const std::string& value, const std::string& home) {
    std::string out;
    std::size_t i = 0;
    const bool quoted = !value.empty() && value[0] == '"';
    if (quoted) ++i;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '"') break;
        if (c == '\\' && i + 1 < value.size()) {
            out += value[++i];
        } else {
            out += c;
        }
    }
    constexpr const char* kHome = "$HOME";
    if (out.compare(0, 5, kHome) == 0 && (out.size() == 5 || out[5] == '/')) out = home + out.substr(5);
    return out;
}

std::string baseName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char name[32];
    std::strftime(name, sizeof name, "korvel-%Y%m%d-%H%M%S", &local);
    return name;
}

// What stopped a picture, and where: "in" the folder, for a file with no
// name yet, or "as" the name it was to take.
void report(const char* where, const fs::path& path, const char* reason) {
    std::fprintf(stderr, "korvel: cannot save the screenshot %s %s: %s\n", where, path.c_str(), reason);
}

// The hidden folder a picture is written in where its file needs a name,
// and that name in it.
std::string hiddenFolder(long pid, int n) {
    return ".korvel-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}
constexpr const char* kInside = "picture";

// A file of one picture's alone to write it in, through the descriptor that
// made it: one with no name until it is whole, so that no name of ours can
// be swapped for something else meanwhile and nothing of a picture that
// fails is left. Where the filesystem has no such files (NFS, FAT, most
// FUSE ones), one made inside a private folder of its own, itself made by
// a hidden name never used before (a symlink's included): within it, held
// open, nothing another puts in the pictures folder is ever taken for the
// picture, and it goes by removing a folder, which never removes a file
// nor a folder that holds one. Made as any new file is, with the umask's
// permissions.
class Scratch {
public:
    explicit Scratch(int dir) : dir_(dir), fd_(make()) {
        struct stat ours {};
        if (fd_ >= 0 && fstat(fd_, &ours) == 0) {
            dev_ = ours.st_dev;
            ino_ = ours.st_ino;
            file_ = fdopen(fd_, "wb");
        }
    }
    ~Scratch() {
        if (private_ >= 0) {
            if (at(kInside)) unlinkat(private_, kInside, 0);
            ::close(private_);
            unlinkat(dir_, hidden_.c_str(), AT_REMOVEDIR);
        }
        if (file_) {
            std::fclose(file_);
        } else if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::FILE* file() const { return file_; }
    bool lost() const {
        struct stat ours {};
        return private_ < 0 ? false : fd_ >= 0 && fstat(fd_, &ours) == 0 && ours.st_nlink == 0;
    }
    // Whether it was written in a hidden folder, as a killed writer's are left.
    bool hiddenMade() const { return !hidden_.empty(); }
    // Where it is: the folder itself for a file with no name.
    fs::path in(const fs::path& folder) const { return hidden_.empty() ? folder : folder / hidden_; }

    // Gives the picture the name, which it never takes from a file that
    // exists: 0, or why not (EEXIST for a name taken).
    int name(const std::string& name) {
        if (placed_ == Place::link) {
            if (linkat(AT_FDCWD, self().c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
            // FAT and its like have no second names: the picture moves out.
            if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
            if (private_ < 0) return errno;
            placed_ = Place::rename;
        }
        if (placed_ == Place::rename) {
            if (lost() || !at(kInside)) return ENOENT;
            if (renameat2(private_, kInside, dir_, name.c_str(), RENAME_NOREPLACE) == 0) {
                if (same(dir_, name, {dev_, ino_})) return 0;
                // Another's file swapped in at the last moment goes back.
                renameat2(dir_, name.c_str(), private_, kInside, RENAME_NOREPLACE);
                return ENOENT;
            }
            // Filesystems that cannot refuse to replace (FUSE ones without
            // it) get a copy in a file made new.
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
            placed_ = Place::copy;
        }
        return copy(name);
    }

    // Ends the writing; 0 or why it failed, as the last data may only
    // fail to arrive now.
    int close() {
        std::FILE* file = std::exchange(file_, nullptr);
        fd_ = -1;
        return file && std::fclose(file) != 0 ? errno : 0;
    }

    // Takes the name away again from this file, when it still is this one.
    void unname(const std::string& name) const {
        if (same(dir_, name, {dev_, ino_}) || (copied_.first != 0 && same(dir_, name, copied_)))
            unlinkat(dir_, name.c_str(), 0);
    }

private:
    enum class Place { link, rename, copy };
    using Id = std::pair<dev_t, ino_t>;

    int make() {
        const int fd = openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
        for (int n = 0;; ++n) {
            std::string name = hiddenFolder(getpid(), n);
            if (mkdirat(dir_, name.c_str(), 0700) != 0) {
                if (errno == EEXIST) continue;
                return -1;
            }
            // Taken away or swapped before it could be held: the next one.
            const int held = openat(dir_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (held < 0) {
                if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
                return -1;
            }
            const int made = openat(held, kInside, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (made < 0) {
                const int why = errno;
                ::close(held);
                unlinkat(dir_, name.c_str(), AT_REMOVEDIR);
                if (why == ENOENT || why == EEXIST) continue;
                errno = why;
                return -1;
            }
            private_ = held;
            hidden_ = std::move(name);
            return made;
        }
    }

    // The descriptor's own file, which a name cannot be made to stand for.
    std::string self() const { return "/proc/self/fd/" + std::to_string(fd_); }

    static bool same(int in, const std::string& name, Id id) {
        struct stat there {};
        return fstatat(in, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == id.first &&
               there.st_ino == id.second;
    }
    bool at(const char* inside) const { return dev_ != 0 && private_ >= 0 && same(private_, inside, {dev_, ino_}); }

    // The picture read back into a file made by the name given.
    int copy(const std::string& name) {
        const int out = openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) return errno;
        struct stat made {};
        fstat(out, &made);
        int why = 0;
        char buffer[16384];
        for (off_t done = 0; why == 0;) {
            const ssize_t got = pread(fd_, buffer, sizeof buffer, done);
            if (got <= 0) {
                why = got < 0 ? errno : 0;
                break;
            }
            for (ssize_t put = 0; put < got && why == 0;) {
                const ssize_t n = ::write(out, buffer + put, static_cast<std::size_t>(got - put));
                if (n < 0) why = errno;
                put += n > 0 ? n : 0;
            }
            done += got;
        }
        if (::close(out) != 0 && why == 0) why = errno;
        copied_ = {made.st_dev, made.st_ino};
        if (why != 0) unname(name);
        return why;
    }

    int dir_;
    // The private folder's name and descriptor.
    std::string hidden_;
    int private_ = -1;
    int fd_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    Id copied_{0, 0};
    Place placed_ = Place::link;
    std::FILE* file_ = nullptr;
};

// A killed writer's picture, untouched for long enough that no writer
// elsewhere (on a shared folder) can still be at it: a regular file of
// ours with no other name.
bool stale(int in, const char* name, std::time_t now) {
    constexpr std::time_t kStale = 10 * 60;
    struct stat left {};
    return fstatat(in, name, &left, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(left.st_mode) && left.st_uid == geteuid() &&
           left.st_nlink == 1 && now - left.st_mtime >= kStale;
}

// Hidden folders of pictures whose writers were killed, named as ours are,
// by a process no longer running here: the stale picture inside goes, then
// the folder if that left it empty. Files by those names are the hidden
// pictures of earlier versions, which wrote there directly.
void clearLeftovers(int dir) {
    const int again = dup(dir);
    DIR* entries = again >= 0 ? fdopendir(again) : nullptr;
    if (!entries) {
        if (again >= 0) close(again);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(entries)) {
        long pid = 0;
        unsigned long n = 0;
        int end = 0;
        if (std::sscanf(entry->d_name, ".korvel-%ld-%lu.tmp%n", &pid, &n, &end) != 2 || end <= 0 ||
            entry->d_name[end] != '\0' || pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 ||
            errno != ESRCH) {
            continue;
        }
        const int held = openat(dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) {
            if (stale(dir, entry->d_name, now)) unlinkat(dir, entry->d_name, 0);
            continue;
        }
        struct stat folder {};
        if (fstat(held, &folder) == 0 && folder.st_uid == geteuid()) {
            if (stale(held, kInside, now)) unlinkat(held, kInside, 0);
            unlinkat(dir, entry->d_name, AT_REMOVEDIR);
        }
        close(held);
    }
    closedir(entries);
}

// The one line a picture ends with, said once: one given up on at the end
// has had its line already, and is neither named nor said.
class Outcome {
public:
    explicit Outcome(const Placing* placing) : placing_(placing) {}
    // Whether the picture may still be named and its line said; true, it
    // stays so until this outcome ends.
    bool claim() {
        if (!placing_) return true;
        if (!hold_.owns_lock()) hold_ = std::unique_lock<std::mutex>(placing_->lock);
        if (placing_->abandoned) return false;
        placing_->settled = true;
        return true;
    }

private:
    const Placing* placing_;
    std::unique_lock<std::mutex> hold_;
};

// Where the folder held open is now: its name when that still names it,
// else the name it was moved to; empty when it was removed.
fs::path whereNow(const fs::path& folder, int dir) {
    struct stat held {};
    struct stat named {};
    if (fstat(dir, &held) != 0) return folder;
    if (stat(folder.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return folder;
    std::error_code error;
    fs::path moved = fs::read_symlink("/proc/self/fd/" + std::to_string(dir), error);
    constexpr const char* kGone = " (deleted)";
    const std::string text = moved.string();
    if (error || held.st_nlink == 0 ||
        (text.size() > std::strlen(kGone) &&
         text.compare(text.size() - std::strlen(kGone), std::string::npos, kGone) == 0)) {
        return {};
    }
    return moved;
}

fs::path save(const Screen& screen, const fs::path& folder, std::time_t when, const SharedSettings& settings,
              bool animation, const Placing* placing) {
    Outcome outcome(placing);
    // The folder held open: every step below is taken in this one folder,
    // whatever its name comes to mean meanwhile.
    const Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        const int why = errno;
        if (outcome.claim()) report("in", folder, std::strerror(why));
        return {};
    }
    Scratch scratch(dir.get());
    if (!scratch.file()) {
        const int why = errno;
        if (outcome.claim()) report("in", scratch.in(folder), std::strerror(why));
        return {};
    }
    errno = 0;
    const bool written = animation
                             ? writeAnimation(screen, scratch.file(), settings.steps, settings.sweeps, settings.text)
                             : writePng(screen, scratch.file(), settings.text);
    if (!written || std::fflush(scratch.file()) != 0) {
        const int why = errno;
        if (outcome.claim())
            report("in", scratch.in(folder), why ? std::strerror(why) : "the picture could not be written");
        return {};
    }
    // Named and said at once, or not at all.
    if (!outcome.claim()) return {};
    // A name is never taken from a file that has it, a symlink's included:
    // a name taken meanwhile, by anyone, only moves on to the next.
    const std::string base = baseName(when);
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? base + ".png" : base + "-" + std::to_string(n) + ".png";
        const fs::path hidden = scratch.in(folder);
        const int why = scratch.name(name);
        if (why == EEXIST) continue;
        if (why != 0) {
            // A file with no name left can be given none: another removed
            // the hidden name meanwhile.
            if (why == ENOENT && hidden != folder) {
                report("in", hidden, "another program removed it while it was written");
            } else {
                report("as", folder / name, std::strerror(why));
            }
            return {};
        }
        // The last of the data may only fail to arrive at the close.
        if (const int lost = scratch.close(); lost != 0) {
            scratch.unname(name);
            report("as", folder / name, std::strerror(lost));
            return {};
        }
        // A folder renamed meanwhile: the name it has now.
        const fs::path now = whereNow(folder, dir.get());
        if (now.empty()) {
            report("as", folder / name, "its folder was removed while it was written");
            return {};
        }
        std::fprintf(stderr, "korvel: %s saved as %s%s%s\n", animation ? "animation" : "screenshot",
                     (now / name).c_str(), settings.text.empty() ? "" : " with settings ", settings.text.c_str());
        if (scratch.hiddenMade()) clearLeftovers(dir.get());
        return now / name;
    }
}

}  // namespace

std::string picturesEntry(const std::string& dirsFile, const std::string& home) {
    std::string found;
    std::size_t start = 0;
    while (start < dirsFile.size()) {
        std::size_t end = dirsFile.find('\n', start);
        if (end == std::string::npos) end = dirsFile.size();
        std::string line = dirsFile.substr(start, end - start);
        start = end + 1;
        const std::size_t key = line.find_first_not_of(" \t");
        if (key == std::string::npos || line[key] == '#') continue;
        constexpr const char* kKey = "XDG_PICTURES_DIR=";
        if (line.compare(key, std::strlen(kKey), kKey) != 0) continue;
        // The last assignment counts, as the shell that sources it would have it.
        found = unquote(line.substr(key + std::strlen(kKey)), home);
    }
    return found;
}

fs::path picturesFolder() {
    const std::string home = environment("HOME");
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) config = home + "/.config";
    const fs::path dirs = fs::path(config) / "user-dirs.dirs";
    std::error_code error;
    const bool haveDirs = !config.empty() && fs::is_regular_file(dirs, error);
    std::string pictures = haveDirs ? picturesEntry(readFile(dirs), home) : "";
    if (pictures.empty()) pictures = environment("XDG_PICTURES_DIR");
    if (pictures.empty() && !haveDirs && !home.empty()) pictures = home + "/Pictures";
    if (isFolder(pictures)) return pictures;
    // As the user-dirs convention has it; the current folder would be
    // wherever the program was started, a source checkout for one.
    if (isFolder(home)) return home;
    const fs::path here = fs::current_path(error);
    return error ? fs::path(".") : here;
}

fs::path saveScreenshot(const Screen& screen, const fs::path& folder, std::time_t when, const SharedSettings& settings,
                        bool animation, const Placing* placing) {
    const PictureMemory picture;
    try {
        return save(screen, folder, when, settings, animation, placing);
    } catch (const std::bad_alloc&) {
        Outcome outcome(placing);
        if (outcome.claim()) report("in", folder, std::strerror(ENOMEM));
        return {};
    }
}

bool pictureMemory() { return forPicture; }

namespace {

// In the folder found now, since it may have been made since the last.
void saveShot(const Screen& screen, std::time_t when, const SharedSettings& settings, bool animation,
              const Placing* placing = nullptr) {
    try {
        saveScreenshot(screen, picturesFolder(), when, settings, animation, placing);
    } catch (const std::bad_alloc&) {
        Outcome outcome(placing);
        if (outcome.claim()) std::fprintf(stderr, "korvel: cannot save the screenshot: %s\n", std::strerror(ENOMEM));
    }
}

// The program's pictures in writing, for an end that does not come through
// their owner.
std::atomic<Screenshots*> writing{nullptr};

const char* kind(bool animation) { return animation ? "animation" : "screenshot"; }

}  // namespace

void finishPictures() {
    if (Screenshots* pictures = writing.load()) pictures->finish(kPicturesAtTheEnd);
}

Screenshots::Screenshots() { writing.store(this); }

Screenshots::~Screenshots() {
    finish();
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    // A writer given up on ends at its next step, never naming its picture.
    if (writer_.joinable()) writer_.join();
    writing.store(nullptr);
}

void Screenshots::take(const Screen& screen, const SharedSettings& settings, bool animation) {
    const PictureMemory picture;
    const std::time_t when = std::time(nullptr);
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (abandoned_) return;
        if (count_ == kWaiting) {
            std::fprintf(stderr, "korvel: %s not taken: %d are still being written\n", kind(animation), kWaiting);
            return;
        }
    }
    std::unique_ptr<Shot> shot;
    try {
        shot = std::make_unique<Shot>(screen, when, settings, animation);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "korvel: screenshot not taken: %s\n", std::strerror(ENOMEM));
        return;
    }
    if (!startWriter()) {
        // No thread to be had: the picture is still worth a moment's wait.
        saveShot(shot->screen, when, settings, animation);
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(lock_);
        queue_[static_cast<std::size_t>((head_ + count_) % kWaiting)] = std::move(shot);
        ++count_;
        // A stop signal now waits for it.
        setExtraGrace(std::chrono::nanoseconds(kPicturesAtTheEnd).count());
    }
    changed_.notify_all();
}

bool Screenshots::startWriter() {
    if (writer_.joinable()) return true;
    try {
        writer_ = std::thread(&Screenshots::write, this);
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Screenshots::write() {
    const PictureMemory picture;
    // Behind the animation for the processor: it must not lose a step.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWriterNice);
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return count_ > 0 || stop_ || abandoned_; });
        if (count_ == 0 || abandoned_) return;
        Shot& shot = *queue_[static_cast<std::size_t>(head_)];
        hold.unlock();
        const Placing placing{lock_, abandoned_, shot.settled};
        saveShot(shot.screen, shot.when, shot.settings, shot.animation, &placing);
        hold.lock();
        if (abandoned_) return;
        queue_[static_cast<std::size_t>(head_)].reset();
        head_ = (head_ + 1) % kWaiting;
        --count_;
        if (count_ == 0) setExtraGrace(0);
        changed_.notify_all();
    }
}

void Screenshots::finish() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return count_ == 0 || abandoned_; });
}

bool Screenshots::finish(std::chrono::nanoseconds bound) {
    const GraceHeld grace;
    std::unique_lock<std::mutex> hold(lock_);
    if (changed_.wait_for(hold, bound, [this] { return count_ == 0 || abandoned_; })) return !abandoned_;
    abandoned_ = true;
    for (int i = 0; i < count_; ++i) {
        const Shot& shot = *queue_[static_cast<std::size_t>((head_ + i) % kWaiting)];
        if (shot.settled) continue;
        std::tm local{};
        localtime_r(&shot.when, &local);
        char taken[16];
        std::strftime(taken, sizeof taken, "%H:%M:%S", &local);
        std::fprintf(stderr, "korvel: %s taken at %s not saved: the program ended first\n", kind(shot.animation),
                     taken);
    }
    std::fflush(stderr);
    changed_.notify_all();
    return false;
}

}  // namespace korvel

// Where F12's pictures go and how they are named: the user's pictures
// folder, names by the time with a number added when taken, nothing
// overwritten and nothing half-written left behind when the folder refuses.
#include "screenshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "png.h"
#include "signals.h"

namespace {

namespace fs = std::filesystem;

// 2026-12-23 16:05:09 in the local time zone.
std::time_t When() {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 stand for December 2026.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 23;
    t.tm_hour = 16;
    t.tm_min = 5;
    t.tm_sec = 9;
    // With -1, mktime() works out for itself whether summer time applies, so turning the result
    // back into local time gives 16:05:09 again, whatever zone the test runs in.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The moment of When() as it appears in a file name, without number or extension. The tests add
// ".png" or "-2.png" to it, so a change to When() must be made here as well.
constexpr const char* kName = "korvel-20261223-160509";

// Binary mode keeps the bytes as they are on disk, which comparing pictures needs. A file that
// cannot be opened gives an empty string, not an error.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the folder holds at its top level, links included whether or not they lead anywhere. The
// set makes comparisons independent of the order in which the directory is read. A missing folder
// makes directory_iterator throw, so a caller unsure of it has to look first.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A fresh folder per test, and the environment and working folder as the
// test found them afterwards.
// How a process of its own running child() ended: its number, its exit
// status (-1 when it did not exit) and what it wrote on stderr.
struct ChildEnd {
    pid_t pid;
    int status;
    std::string err;
};

template <class Child>
ChildEnd InChild(Child child) {
    int out[2];
    if (pipe(out) != 0) return {-1, -1, "no pipe"};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDERR_FILENO);
        _exit(child());
    }
    close(out[1]);
    ChildEnd end{pid, -1, ""};
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) end.err.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) end.status = WEXITSTATUS(status);
    return end;
}

// A fresh folder per test, and the environment and working folder as the
// test found them afterwards.
class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "korvel-shots-XXXXXX";
        // mkdtemp() replaces the six X's in place, which is why it needs a writable string and why
        // pattern holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        cwd_ = fs::current_path();
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt, apart from one set to an empty string, because
            // TearDown() must unset the former and set the latter. Values are pushed in the order
            // of kVariables, and TearDown() pairs them up again by index.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        // Text in a colour other than the background, then a changed palette entry for that very
        // colour, so that a picture is right only if both pixels and palette reach it.
        screen_.setColour(12);
        screen_.outTextXY(10, 10, "KORVEL");
        screen_.setPaletteEntry(12, 63);
    }
    void TearDown() override {
        // Back out first: a test may have made a folder below root_ the working folder, and root_
        // is about to be removed.
        fs::current_path(cwd_);
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (saved_[i]) {
                setenv(kVariables[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kVariables[i]);
            }
        }
        std::error_code error;
        // Gives back the write permission that RefusingFolder() took away. Most tests never make
        // this folder, so the error goes into a variable and is ignored instead of being thrown.
        fs::permissions(root_ / "refusing", fs::perms::owner_all, error);
        fs::remove_all(root_, error);
    }

    // Makes a folder below root_, with its parents as needed, and returns its full path. One that
    // exists already is accepted as it is.
    fs::path Folder(const std::string& relative) {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }

    // A folder that takes no new file, even from root: permissions do not
    // stop root, sysfs does.
    fs::path RefusingFolder() {
        fs::path path = Folder("refusing");
        chmod(path.c_str(), 0555);
        // Trying is the test of whether the mode holds for this user. If the probe cannot be made,
        // the folder refuses as wanted. If it can, the probe is removed again and /sys/kernel
        // stands in. Where that does not exist either, the empty path tells the caller to leave
        // the case out.
        std::ofstream probe(path / "probe");
        if (!probe) return path;
        probe.close();
        fs::remove(path / "probe");
        return fs::is_directory("/sys/kernel") ? fs::path("/sys/kernel") : fs::path();
    }

    // The variables the tests change. Anything else a test sets in the environment has to be added
    // here to be restored, and saved_ runs parallel to this list.
    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"};
    fs::path root_;
    fs::path cwd_;
    std::vector<std::optional<std::string>> saved_;
    korvel::Screen screen_;
};

TEST(PicturesEntry, ReadsTheLineAsTheShellWould) {
    struct Case {
        const char* file;
        const char* entry;
    };
    // The strings pass through C++ escaping first: the file in the "Shots" case really reads
    // \"Shots\" inside its quotes, and the reader must drop those backslashes. $HOME is replaced
    // when a slash or the end follows, so $HOMEWORK/x comes back untouched. Of two entries the
    // last wins, and a file without the entry gives an empty string.
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
        {"XDG_PICTURES_DIR=\"/srv/shots\"", "/srv/shots"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"Shots\\\"\"\n", "/home/u/My \"Shots\""},
        {"XDG_PICTURES_DIR=\"$HOME/a\\\\b\"\n", "/home/u/a\\b"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", "$HOMEWORK/x"},
        {"  XDG_PICTURES_DIR=\"$HOME/indented\"\n", "/home/u/indented"},
        {"XDG_PICTURES_DIR=\"$HOME/first\"\nXDG_PICTURES_DIR=\"$HOME/last\"\n", "/home/u/last"},
        {"#XDG_PICTURES_DIR=\"$HOME/commented\"\n", ""},
        {"XDG_PICTURES_DIRS=\"$HOME/other\"\n", ""},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
        {"", ""},
        {"XDG_PICTURES_DIR=$HOME/bare\n", "/home/u/bare"},
    };
    for (const Case& c : cases) EXPECT_EQ(korvel::picturesEntry(c.file, "/home/u"), c.entry) << c.file;
}

TEST_F(Screenshot, FolderFromUserDirsThenEnvironmentThenPicturesThenHome) {
    struct Case {
        const char* name;
        const char* dirsFile;    // in $HOME/.config, or nullptr for none
        const char* configHome;  // XDG_CONFIG_HOME below the root, or nullptr
        const char* environment;
        // Governs home/Pictures alone. Bilder, Moved, env and here are made for all cases, while
        // "Gone" and "gone" are never made.
        bool picturesExists;
        const char* home;      // HOME below the root ("home" is made), or nullptr for unset
        const char* expected;  // below the root; "." for the current folder
    };
    // A source that names a missing folder does not pass the turn to the next source but leads
    // straight to home: the "Gone" entry expects home although ~/Pictures exists. In the same way,
    // a user-dirs file without the entry, and no environment, gives home and not ~/Pictures. The
    // current folder is the last resort, when HOME is unset or its folder is missing.
    const Case cases[] = {
        {"user-dirs entry", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr, nullptr, true, "home", "home/Bilder"},
        {"entry over environment", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr, "env", true, "home", "home/Bilder"},
        {"config home moved", "XDG_PICTURES_DIR=\"$HOME/Moved\"\n", "conf", nullptr, true, "home", "home/Moved"},
        {"file without the entry: environment", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", nullptr, "env", true, "home", "env"},
        {"file without the entry: home", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", nullptr, nullptr, true, "home", "home"},
        {"no file: environment", nullptr, nullptr, "env", true, "home", "env"},
        {"no file: ~/Pictures", nullptr, nullptr, nullptr, true, "home", "home/Pictures"},
        {"no file, no ~/Pictures: home", nullptr, nullptr, nullptr, false, "home", "home"},
        {"entry's folder missing: home", "XDG_PICTURES_DIR=\"$HOME/Gone\"\n", nullptr, nullptr, true, "home", "home"},
        {"environment's folder missing: home", nullptr, nullptr, "gone", true, "home", "home"},
        {"no HOME: here", nullptr, nullptr, nullptr, false, nullptr, "."},
        {"no HOME: environment", nullptr, nullptr, "env", false, nullptr, "env"},
        {"HOME missing: here", nullptr, nullptr, nullptr, false, "gone", "."},
    };
    for (const Case& c : cases) {
        // A tree of its own for each case, so that folders made for one cannot satisfy another. A
        // case name with a slash in it, such as "no file: ~/Pictures", just nests one level
        // deeper, which create_directories() allows.
        const fs::path home = root_ / c.name / "home";
        fs::create_directories(home);
        fs::create_directories(home / "Bilder");
        fs::create_directories(home / "Moved");
        fs::create_directories(root_ / c.name / "env");
        fs::create_directories(root_ / c.name / "here");
        if (c.picturesExists) fs::create_directories(home / "Pictures");
        if (c.home) {
            setenv("HOME", (root_ / c.name / c.home).c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        // Clears what the round before set, and in the first round what the tester's own session
        // brought along.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_PICTURES_DIR");
        fs::path config = home / ".config";
        if (c.configHome) {
            config = root_ / c.name / c.configHome;
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        }
        if (c.dirsFile) {
            fs::create_directories(config);
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before picturesFolder() looks for it.
            std::ofstream(config / "user-dirs.dirs") << c.dirsFile;
        }
        if (c.environment) setenv("XDG_PICTURES_DIR", (root_ / c.name / c.environment).c_str(), 1);
        // Makes "here" the current folder, which the cases expecting "." must get back as a full
        // path.
        fs::current_path(root_ / c.name / "here");
        const fs::path expected =
            std::string(c.expected) == "." ? root_ / c.name / "here" : root_ / c.name / c.expected;
        EXPECT_EQ(korvel::picturesFolder(), expected) << c.name;
    }
}

TEST_F(Screenshot, NamesByTheTimeAndNeverOverwrites) {
    const fs::path folder = Folder("shots");
    const std::string first = std::string(kName) + ".png";
    const std::string second = std::string(kName) + "-2.png";
    // With the plain name and -2 both taken, the search has to go on to -3. The different contents
    // show later that neither file was replaced.
    std::ofstream(folder / first) << "someone else's";
    std::ofstream(folder / second) << "also kept";

    ::testing::internal::CaptureStderr();
    const fs::path saved = korvel::saveScreenshot(screen_, folder, When());
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(saved, folder / (std::string(kName) + "-3.png"));
    EXPECT_EQ(err, "korvel: screenshot saved as " + saved.string() + "\n");
    EXPECT_EQ(Slurp(folder / first), "someone else's");
    EXPECT_EQ(Slurp(folder / second), "also kept");
    // Only the three: no temporary file is left.
    EXPECT_EQ(Names(folder), (std::set<std::string>{first, second, saved.filename().string()}));
    // Readable by others as any new file is, the umask permitting.
    const mode_t mask = umask(022);
    // umask() tells the old mask only by setting a new one, so the old one is put back at once.
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat(saved.c_str(), &info), 0);
    // With the common umask 022 this expects 0644. A temporary file made with private permissions
    // and then renamed would show up here as 0600.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    // The picture is the screen as the PNG writer gives it.
    ASSERT_TRUE(korvel::writePng(screen_, (root_ / "expected.png").c_str()));
    EXPECT_EQ(Slurp(saved), Slurp(root_ / "expected.png"));

    // The next one takes the next number.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(korvel::saveScreenshot(screen_, folder, When()), folder / (std::string(kName) + "-4.png"));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(Screenshot, StillsAndAnimationsCarryTheSettingsThroughTheOneWriter) {
    const fs::path folder = Folder("pictures");
    setenv("XDG_PICTURES_DIR", folder.c_str(), 1);
    // One settings object serves both the pictures taken and the expected files written further
    // down, so the two can differ only through the writer.
    const korvel::SharedSettings settings{"k1.n1.e1.t2.0,100,3,90,cw", 0, 2};
    struct Case {
        bool animation;
        const char* kind;
    };
    const Case cases[] = {{false, "screenshot"}, {true, "animation"}};
    ::testing::internal::CaptureStderr();
    {
        // The block ends the life of shots before the captured output is read. Its destructor
        // waits for the queued pictures, so both lines are complete by then.
        korvel::Screenshots shots;
        for (const Case& c : cases) shots.take(screen_, settings, c.animation);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Walks through the output by one line per case, which also checks that the pictures are
    // reported in the order they were taken.
    std::size_t at = 0;
    std::set<std::string> names;
    for (const Case& c : cases) {
        const std::string lead = std::string("korvel: ") + c.kind + " saved as ";
        const std::string tail = " with settings " + settings.text;
        const std::size_t end = err.find('\n', at);
        ASSERT_NE(end, std::string::npos) << c.kind;
        const std::string line = err.substr(at, end - at);
        at = end + 1;
        // rfind() with position 0 can match only at the very start, so this asks whether the line
        // begins with the lead and the folder.
        ASSERT_EQ(line.rfind(lead + folder.string() + "/", 0), 0u) << line;
        // Must come before the subtractions below: the sizes are unsigned, and a line shorter than
        // the tail would wrap round to a huge position.
        ASSERT_GT(line.size(), lead.size() + tail.size()) << line;
        ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
        // What is left between lead and tail is the path of the picture. The time in it is the
        // real one, so the name cannot be known beforehand.
        const fs::path saved = line.substr(lead.size(), line.size() - lead.size() - tail.size());
        names.insert(saved.filename().string());
        // The picture as the PNG writer gives it, settings and all.
        const fs::path expected = root_ / "expected.png";
        std::FILE* file = std::fopen(expected.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const bool written = c.animation
                                 ? korvel::writeAnimation(screen_, file, settings.steps, settings.sweeps, settings.text)
                                 : korvel::writePng(screen_, file, settings.text);
        // Closed before the result is looked at, so that the file is not left open on failure, and
        // checked because buffered bytes may reach the disk only here.
        ASSERT_EQ(std::fclose(file), 0);
        ASSERT_TRUE(written);
        EXPECT_EQ(Slurp(saved), Slurp(expected)) << c.kind;
        std::string why;
        EXPECT_EQ(korvel::readPngText(saved.c_str(), korvel::kSettingsKeyword, why), settings.text) << why;
    }
    // Nothing may follow the two lines.
    EXPECT_EQ(at, err.size()) << err;
    // Only the pictures: no temporary file is left.
    EXPECT_EQ(Names(folder), names);
}

TEST_F(Screenshot, WritesOnlyIntoAFileOfItsOwnNamedWhenWhole) {
    // Links planted at the first name and at names a temporary file might
    // take, as someone else who may write to the folder could.
    const fs::path folder = Folder("shared");
    const fs::path victim = root_ / "victim";
    std::ofstream(victim) << "not to be touched";
    const std::string planted[] = {std::string(kName) + ".png", "." + std::string(kName) + ".tmp", ".tmp"};
    // The links point at a file with known text, so a writer that opened one of these names and
    // followed it would change the victim.
    for (const std::string& name : planted) fs::create_symlink(victim, folder / name);
    // The watch starts after the links are planted, so their making is not counted. IN_NONBLOCK
    // lets the read() below return at once even if nothing was recorded, where it would otherwise
    // hang the test.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_ALL_EVENTS), 0);

    ::testing::internal::CaptureStderr();
    const fs::path saved = korvel::saveScreenshot(screen_, folder, When());
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(saved, folder / (std::string(kName) + "-2.png"));
    EXPECT_EQ(Slurp(victim), "not to be touched");
    for (const std::string& name : planted) {
        EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
        EXPECT_EQ(fs::read_symlink(folder / name), victim) << name;
    }
    // symlink_status() looks at the entry itself. Plain status() would follow a link and accept
    // one that leads to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved)));
    EXPECT_EQ(Names(folder).size(), std::size(planted) + 1);
    // What the folder saw: one name made, the finished picture's, and no
    // name there opened or written to, that one's included (the kernel
    // calls the file with no name something no entry is called).
    const std::set<std::string> names = Names(folder);
    std::vector<std::string> made;
    std::set<std::string> used;
    // The buffer is read through inotify_event pointers and so needs that type's alignment. One
    // read() hands over as many whole events as fit.
    alignas(inotify_event) char events[16384];
    const ssize_t size = read(watch, events, sizeof events);
    close(watch);
    // Records vary in length: a fixed header, then len bytes of name with its padding, and the
    // step at the end adds both. A failed read() gives -1, which skips the loop, and the check for
    // the one name made then fails.
    for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // Events about the folder itself, such as its being listed by Names(), carry no name and
        // have len 0.
        if (event->len > 0) {
            const std::string name = event->name;
            if (event->mask & IN_CREATE) made.push_back(name);
            if ((event->mask & (IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVE)) && names.count(name))
                used.insert(name);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    EXPECT_EQ(made, std::vector<std::string>{saved.filename().string()});
    // The message is evaluated only when the check fails, and then the set has a first element.
    EXPECT_TRUE(used.empty()) << *used.begin();
}

// Filesystems short of what a picture's file is made with, most capable
// first: NFS has no files without names; FAT and exFAT have no second
// names either; FUSE ones may not refuse to replace on a rename.
enum class Lacking { unnamed, links, noreplace };

// As on such a filesystem, for the rest of this process: a seccomp filter
// refuses openat() with O_TMPFILE (EOPNOTSUPP), then link() and linkat()
// (EPERM), then renameat2() with flags (EINVAL), as those filesystems do.
bool AsOn(Lacking lacking) {
    constexpr std::uint32_t kHigh = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0;
    std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    // A call refused, or refused when any of bits is set in its argument.
    auto refuse = [&](int nr, int error, int argument = -1, std::uint32_t bits = 0) {
        const std::uint32_t fail = SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error);
        if (argument < 0) {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
            filter.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
            return;
        }
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                  static_cast<std::uint32_t>(offsetof(seccomp_data, args)) + 8 * argument + kHigh));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    };
    refuse(__NR_openat, EOPNOTSUPP, 2, O_TMPFILE & ~O_DIRECTORY);
    if (lacking >= Lacking::links) {
        refuse(__NR_linkat, EPERM);
#ifdef __NR_link
        refuse(__NR_link, EPERM);
#endif
    }
    if (lacking >= Lacking::noreplace) refuse(__NR_renameat2, EINVAL, 4, ~0u);
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool WithoutUnnamedFiles() { return AsOn(Lacking::unnamed); }

TEST_F(Screenshot, WithoutUnnamedFilesAHiddenNameOfItsOwn) {
    const fs::path folder = Folder("nfs");
    const fs::path victim = root_ / "victim";
    std::ofstream(victim) << "not to be touched";
    fs::create_symlink(victim, folder / (std::string(kName) + ".png"));
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The first hidden name this process would take, taken by a link.
        fs::create_symlink(victim, folder / (".korvel-" + std::to_string(getpid()) + "-0.tmp"));
        // Keeps the child's line about the saved picture out of the test's own output.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, STDERR_FILENO);
        // Proves that the filter works before relying on it: opening an unnamed file has to fail
        // here. Status 2 means the conditions could not be set up, 1 a wrong path, 0 success.
        // _exit() ends the child without running TearDown(), which would delete the folder the
        // parent still has to examine.
        if (!WithoutUnnamedFiles() || open(folder.c_str(), O_TMPFILE | O_WRONLY, 0666) >= 0) _exit(2);
        _exit(korvel::saveScreenshot(screen_, folder, When()) == folder / (std::string(kName) + "-2.png") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "no filter to refuse unnamed files";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Slurp(victim), "not to be touched");
    // The child's process number, which fork() gave the parent, rebuilds the hidden name that was
    // planted there.
    const std::string planted[] = {std::string(kName) + ".png", ".korvel-" + std::to_string(pid) + "-0.tmp"};
    for (const std::string& name : planted) EXPECT_EQ(fs::read_symlink(folder / name), victim) << name;
    const fs::path saved = folder / (std::string(kName) + "-2.png");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved)));
    ASSERT_TRUE(korvel::writePng(screen_, (root_ / "expected.png").c_str()));
    EXPECT_EQ(Slurp(saved), Slurp(root_ / "expected.png"));
    // The hidden name it took is gone with the picture written.
    EXPECT_EQ(Names(folder), (std::set<std::string>{planted[0], planted[1], saved.filename().string()}));
}

// A hidden file as a writer killed at its work leaves it: by the name the
// process used, last written `age` seconds ago.
void Leave(const fs::path& path, const std::string& text, std::time_t age) {
    std::ofstream(path) << text;
    const timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A process that has ended, whose number no process has for now.
pid_t Ended() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

TEST_F(Screenshot, WithoutLinksTheHiddenFileTakesItsNameNeverAnother) {
    ASSERT_TRUE(korvel::writePng(screen_, (root_ / "expected.png").c_str()));
    const fs::path victim = root_ / "victim";
    std::ofstream(victim) << "not to be touched";
    for (const Lacking lacking : {Lacking::links, Lacking::noreplace}) {
        const std::string kind = lacking == Lacking::links ? "fat" : "fuse";
        const fs::path folder = Folder(kind);
        fs::create_symlink(victim, folder / (std::string(kName) + ".png"));
        const pid_t ended = Ended();
        const std::string dead = ".korvel-" + std::to_string(ended) + "-";
        // Left by killed writers: only the old regular file of a process
        // gone is safe to remove.
        Leave(folder / (dead + "0.tmp"), "killed", 3600);
        Leave(folder / (dead + "1.tmp"), "written just now", 0);
        Leave(folder / ".korvel-1-0.tmp", "a process still running", 3600);
        fs::create_symlink(victim, folder / (dead + "2.tmp"));
        // The private folders they write in: emptied and removed once the
        // picture in it is old, or when nothing got in yet.
        for (const auto& [n, age] : {std::pair{3, 3600}, std::pair{4, 0}}) {
            fs::create_directory(folder / (dead + std::to_string(n) + ".tmp"));
            Leave(folder / (dead + std::to_string(n) + ".tmp") / "picture", "killed in a folder", age);
        }
        fs::create_directory(folder / (dead + "5.tmp"));
        fs::create_directory(folder / ".korvel-1-1.tmp");
        Leave(folder / ".korvel-1-1.tmp" / "picture", "a process still running", 3600);
        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Its own first hidden name, left by a run of the same number.
            Leave(folder / (".korvel-" + std::to_string(getpid()) + "-0.tmp"), "its own number's", 3600);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, STDERR_FILENO);
            if (!AsOn(lacking) || open(folder.c_str(), O_TMPFILE | O_WRONLY, 0666) >= 0) _exit(2);
            _exit(korvel::saveScreenshot(screen_, folder, When()) == folder / (std::string(kName) + "-2.png") ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "no filter to make " << kind;
        EXPECT_EQ(WEXITSTATUS(status), 0) << kind;
        const fs::path saved = folder / (std::string(kName) + "-2.png");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved))) << kind;
        EXPECT_EQ(Slurp(saved), Slurp(root_ / "expected.png")) << kind;
        EXPECT_EQ(Slurp(victim), "not to be touched");
        const std::string own = ".korvel-" + std::to_string(pid) + "-0.tmp";
        EXPECT_EQ(Slurp(folder / own), "its own number's") << kind;
        EXPECT_EQ(Names(folder),
                  (std::set<std::string>{std::string(kName) + ".png", saved.filename().string(), own, dead + "1.tmp",
                                         dead + "2.tmp", ".korvel-1-0.tmp", dead + "4.tmp", ".korvel-1-1.tmp"}))
            << kind;
        EXPECT_EQ(Names(folder / (dead + "4.tmp")), std::set<std::string>{"picture"}) << kind;
        EXPECT_EQ(Names(folder / ".korvel-1-1.tmp"), std::set<std::string>{"picture"}) << kind;
    }
}

// Noise compresses slowly: the writer cannot keep up with a loop of takes,
// which only copy the screen.
void Noise(korvel::Screen& screen) {
    std::uint32_t seed = 1;
    for (int y = 0; y < korvel::kScreenHeight; ++y) {
        for (int x = 0; x < korvel::kScreenWidth; ++x) {
            seed = seed * 1664525 + 1013904223;
            screen.putPixel(x, y, static_cast<int>(seed >> 28));
        }
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST_F(Screenshot, ATakeBeyondTheQueueIsRefusedWithALine) {
    Noise(screen_);
    const fs::path folder = Folder("pictures");
    setenv("XDG_PICTURES_DIR", folder.c_str(), 1);
    int saved = 0;
    for (const bool animation : {false, true}) {
        const std::string kind = animation ? "animation" : "screenshot";
        const int takes = animation ? 20 : 200;
        ::testing::internal::CaptureStderr();
        {
            korvel::Screenshots shots;
            for (int i = 0; i < takes; ++i) shots.take(screen_, {}, animation);
        }
        const std::string refusal = "korvel: " + kind + " not taken: " + std::to_string(korvel::Screenshots::kWaiting) +
                                    " are still being written";
        int ofKind = 0;
        int refused = 0;
        for (const std::string& line : Lines(::testing::internal::GetCapturedStderr())) {
            if (line == refusal) {
                ++refused;
            } else {
                EXPECT_EQ(line.rfind("korvel: " + kind + " saved as " + folder.string() + "/", 0), 0u) << line;
                ++ofKind;
            }
        }
        EXPECT_EQ(ofKind + refused, takes) << kind;
        EXPECT_GE(ofKind, korvel::Screenshots::kWaiting) << kind;
        EXPECT_GT(refused, 0) << kind;
        saved += ofKind;
    }
    EXPECT_EQ(Names(folder).size(), static_cast<std::size_t>(saved));
}

// The end of the program before its pictures are written: each has one
// line, saved or not, and only those saved are there.
TEST_F(Screenshot, PicturesGivenUpOnAtTheEndAreSaidToBe) {
    Noise(screen_);
    const fs::path folder = Folder("pictures");
    setenv("XDG_PICTURES_DIR", folder.c_str(), 1);
    ::testing::internal::CaptureStderr();
    bool finished = true;
    {
        korvel::Screenshots shots;
        for (int i = 0; i < korvel::Screenshots::kWaiting; ++i) shots.take(screen_, {}, true);
        finished = shots.finish(std::chrono::milliseconds{1});
        // After the end, nothing more is taken or said.
        shots.take(screen_);
    }
    const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(finished) << "four noisy animations written within 1 ms";
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(korvel::Screenshots::kWaiting));
    std::size_t saved = 0;
    for (const std::string& line : lines) {
        const bool isSaved = line.rfind("korvel: animation saved as " + folder.string() + "/", 0) == 0;
        saved += isSaved;
        EXPECT_TRUE(isSaved || (line.rfind("korvel: animation taken at ", 0) == 0 &&
                                line.find(" not saved: the program ended first") == line.size() - 35))
            << line;
    }
    EXPECT_LT(saved, lines.size());
    EXPECT_EQ(Names(folder).size(), saved);
}

// A stop signal whose end reaches the pictures after the grace period
// would have run out, as a loaded machine's main thread may: the grace
// waits for the pictures' own bound, so every picture still has its line.
TEST_F(Screenshot, AStopSignalWaitsForThePicturesLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Noise(screen_);
    const fs::path folder = Folder("pictures");
    setenv("XDG_PICTURES_DIR", folder.c_str(), 1);
    EXPECT_EXIT(
        {
            korvel::installSignalHandlers();
            korvel::Screenshots shots;
            for (int i = 0; i < korvel::Screenshots::kWaiting; ++i) shots.take(screen_, {}, true);
            // The grace alone, 60 ms, runs out long before four noisy
            // animations are written.
            korvel::setExtraGrace(0);
            raise(SIGTERM);
            shots.finish(std::chrono::seconds{30});
            korvel::endBySignal();
        },
        ::testing::KilledBySignal(SIGTERM), "^(korvel: animation (saved as|taken at) [^\n]*\n){4}$");
}

// A folder renamed while its picture is written: the line names where the
// picture is; removed, it says the picture is nowhere.
TEST_F(Screenshot, TheLineNamesTheFolderWhereThePictureLanded) {
    for (const bool removed : {false, true}) {
        const fs::path folder = Folder(removed ? "removed" : "renamed");
        const fs::path moved = root_ / "moved";
        std::mutex lock;
        bool abandoned = false;
        bool settled = false;
        const korvel::Placing placing{lock, abandoned, settled};
        fs::path saved;
        ::testing::internal::CaptureStderr();
        {
            // Held, the picture waits whole for its name.
            std::unique_lock<std::mutex> hold(lock);
            std::thread writer([&] { saved = korvel::saveScreenshot(screen_, folder, When(), {}, false, &placing); });
            // The folder held open by the writer, it is moved away or,
            // empty as its picture has no name yet, removed.
            auto held = [&] {
                for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
                    std::error_code error;
                    if (fs::read_symlink(fd.path(), error) == folder) return true;
                }
                return false;
            };
            while (!held()) std::this_thread::sleep_for(std::chrono::milliseconds{1});
            if (removed) {
                fs::remove(folder);
            } else {
                fs::rename(folder, moved);
            }
            hold.unlock();
            writer.join();
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (removed) {
            EXPECT_TRUE(saved.empty()) << saved;
            EXPECT_EQ(err.rfind("korvel: cannot save the screenshot as " + (folder / kName).string() + ".png: ", 0), 0u)
                << err;
        } else {
            EXPECT_EQ(saved, moved / (std::string(kName) + ".png"));
            EXPECT_EQ(err, "korvel: screenshot saved as " + saved.string() + "\n");
            EXPECT_TRUE(fs::is_regular_file(saved));
            fs::remove_all(moved);
        }
    }
}

// As where the last of the data fails to arrive only at the close (NFS,
// a failing disk): close() gives EIO for the rest of this process.
bool CloseFails() {
    const sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), const_cast<sock_filter*>(filter)};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(Screenshot, AFailedCloseIsAFailureNotASave) {
    for (const bool hidden : {false, true}) {
        const fs::path folder = Folder(hidden ? "nfs" : "local");
        const ChildEnd child = InChild([&] {
            if ((hidden && !WithoutUnnamedFiles()) || !CloseFails()) return 2;
            return korvel::saveScreenshot(screen_, folder, When()).empty() ? 0 : 1;
        });
        const std::string& err = child.err;
        EXPECT_EQ(child.status, 0) << "reported success, or no filter: " << folder;
        EXPECT_TRUE(Names(folder).empty()) << *Names(folder).begin();
        EXPECT_EQ(err,
                  "korvel: cannot save the screenshot as " + (folder / kName).string() + ".png: Input/output error\n");
    }
}

TEST_F(Screenshot, AFailureSaysWhereAndWhyAndLeavesNothing) {
    const fs::path refusing = RefusingFolder();
    // Longer than the 255 bytes that common Linux filesystems allow for one name.
    const std::string longName(300, 'x');
    struct Case {
        const char* name;
        fs::path folder;
        const char* reason;
    };
    const Case cases[] = {
        {"folder refuses", refusing, nullptr},  // EACCES, or EROFS, as the folder says
        {"folder missing", root_ / "missing", "No such file or directory"},
        {"folder's name too long", root_ / longName, "File name too long"},
    };
    for (const Case& c : cases) {
        if (c.folder.empty()) continue;  // nothing refuses files here
        std::error_code error;
        // The form with an error_code is needed for the overlong name, for which the other form
        // would throw.
        const bool exists = fs::is_directory(c.folder, error);
        const std::set<std::string> before = exists ? Names(c.folder) : std::set<std::string>{};
        ::testing::internal::CaptureStderr();
        const fs::path saved = korvel::saveScreenshot(screen_, c.folder, When());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(saved.empty()) << c.name;
        // No file has a name yet: the folder is what was tried.
        const std::string start = "korvel: cannot save the screenshot in " + c.folder.string() + ": ";
        EXPECT_EQ(err.compare(0, start.size(), start), 0) << c.name << ": " << err;
        // One line for one failure, so no second message from a deeper level.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        if (c.reason) {
            EXPECT_EQ(err.substr(start.size()), std::string(c.reason) + "\n") << c.name;
        }
        if (exists) {
            EXPECT_EQ(Names(c.folder), before) << c.name;
        }
    }
}

TEST_F(Screenshot, AWriteCutShortLeavesNoPartOfThePicture) {
    // As a full disk would: the file is made, then its writing fails; on
    // every kind of filesystem, with or without the names it lacks.
    const std::optional<Lacking> kinds[] = {std::nullopt, Lacking::unnamed, Lacking::links, Lacking::noreplace};
    for (const auto& lacking : kinds) {
        const fs::path folder = Folder("full-" + std::to_string(lacking ? static_cast<int>(*lacking) : -1));
        // Its stderr is a pipe, which the file size limit leaves alone.
        const ChildEnd child = InChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{100, 100};
            setrlimit(RLIMIT_FSIZE, &small);
            if (lacking && !AsOn(*lacking)) return 2;
            return korvel::saveScreenshot(screen_, folder, When()).empty() ? 0 : 1;
        });
        const std::string& err = child.err;
        const pid_t pid = child.pid;
        EXPECT_EQ(child.status, 0) << "reported success, or no filter: " << folder;
        EXPECT_TRUE(Names(folder).empty()) << *Names(folder).begin();
        const std::string in = lacking ? "/.korvel-" + std::to_string(pid) + "-0.tmp" : "";
        EXPECT_EQ(err, "korvel: cannot save the screenshot in " + folder.string() + in + ": File too large\n");
    }
}

TEST_F(Screenshot, TakenAsTheScreenWasAndWrittenWithoutWaiting) {
    const fs::path folder = Folder("pictures");
    setenv("XDG_PICTURES_DIR", folder.c_str(), 1);
    ASSERT_TRUE(korvel::writePng(screen_, (root_ / "expected.png").c_str()));
    ::testing::internal::CaptureStderr();
    {
        korvel::Screenshots shots;
        shots.take(screen_);
        // Drawn on at once: the picture keeps the screen of the moment.
        screen_.setPaletteEntry(12, 1);
        screen_.clear();
        // Waits for the picture without ending shots, which goes on to take two more below.
        shots.finish();
        const std::set<std::string> names = Names(folder);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(Slurp(folder / *names.begin()), Slurp(root_ / "expected.png"));
        // The last ones are written before the owner goes.
        shots.take(screen_);
        shots.take(screen_);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // One picture from before finish() and two from after it, each under a name of its own even if
    // all fall within one second.
    EXPECT_EQ(Names(folder).size(), 3u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
}

}  // namespace

#include "screenshot.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "png.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// The nicest a thread can be.
constexpr int kWriterNice = 19;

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

void report(const fs::path& path, const char* reason) {
    std::fprintf(stderr, "korvel: cannot save the screenshot %s: %s\n", path.c_str(), reason);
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
    const fs::path here = fs::current_path(error);
    return error ? fs::path(".") : here;
}

fs::path saveScreenshot(const Screen& screen, const fs::path& folder, std::time_t when, const SharedSettings& settings,
                        bool animation) {
    const std::string base = baseName(when);
    const fs::path first = folder / (base + ".png");
    // A hidden temporary name in the same folder, so the finished picture
    // can be given its name without copying; made as any new file is (the
    // umask's permissions, not mkstemp's owner-only ones).
    std::string temp;
    int fd = -1;
    for (int n = 0; fd < 0; ++n) {
        temp = (folder / ("." + base + "-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp")).string();
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            report(first, std::strerror(errno));
            return {};
        }
    }
    close(fd);
    errno = 0;
    const bool written = animation
                             ? writeAnimation(screen, temp.c_str(), settings.steps, settings.sweeps, settings.text)
                             : writePng(screen, temp.c_str(), settings.text);
    if (!written) {
        const int why = errno;
        unlink(temp.c_str());
        report(first, why ? std::strerror(why) : "the picture could not be written");
        return {};
    }
    // link() never replaces an existing file: a name taken meanwhile, by
    // anyone, only moves on to the next.
    for (int n = 1;; ++n) {
        fs::path path = n == 1 ? first : folder / (base + "-" + std::to_string(n) + ".png");
        if (link(temp.c_str(), path.c_str()) == 0) {
            unlink(temp.c_str());
            std::fprintf(stderr, "korvel: %s saved as %s%s%s\n", animation ? "animation" : "screenshot", path.c_str(),
                         settings.text.empty() ? "" : " with settings ", settings.text.c_str());
            return path;
        }
        if (errno != EEXIST) {
            const int why = errno;
            unlink(temp.c_str());
            report(path, std::strerror(why));
            return {};
        }
    }
}

void Screenshots::take(const Screen& screen, const SharedSettings& settings, bool animation) {
    // Pictures already written are done with.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [](const std::future<void>& f) {
                                      return f.wait_for(std::chrono::seconds{0}) == std::future_status::ready;
                                  }),
                   pending_.end());
    const std::time_t when = std::time(nullptr);
    try {
        pending_.push_back(std::async(std::launch::async, [copy = screen, when, settings, animation] {
            // Behind the animation for the processor: it must not lose a step.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWriterNice);
            saveScreenshot(copy, picturesFolder(), when, settings, animation);
        }));
    } catch (const std::system_error&) {
        // No thread to be had: the picture is still worth a moment's wait.
        saveScreenshot(screen, picturesFolder(), when, settings, animation);
    }
}

void Screenshots::finish() {
    for (auto& f : pending_) f.wait();
    pending_.clear();
}

}  // namespace korvel

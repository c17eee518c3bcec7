#include "atomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// The names of pending files, where a signal handler can reach them without allocating.
// Enough slots for one output per frame in flight (at most 16) and a probe.
constexpr int slotCount = 24;
constexpr std::size_t slotBytes = 4096;
std::array<std::array<char, slotBytes>, slotCount> slotNames{};
std::array<std::atomic<bool>, slotCount> slotUsed{};
std::once_flag handlersInstalled;

extern "C" void removePendingFiles(int signal) {
    for (int i = 0; i < slotCount; ++i) {
        if (slotUsed[i].load()) unlink(slotNames[i].data());
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = removePendingFiles;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

// Slots are claimed by threads of their own; the handler reads only slots marked used,
// whose names were complete before the mark.
int takeSlot(const std::string& name) {
    std::call_once(handlersInstalled, installHandlers);
    if (name.size() >= slotBytes) return -1;
    static std::mutex claiming;
    const std::lock_guard<std::mutex> lock(claiming);
    for (int i = 0; i < slotCount; ++i) {
        if (!slotUsed[i].load()) {
            std::memcpy(slotNames[i].data(), name.c_str(), name.size() + 1);
            slotUsed[i].store(true);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) slotUsed[slot].store(false);
}

std::string systemError() { return std::strerror(errno); }

// The mask can only be read by setting it, so it is read once: pending files are made on
// several threads, and two reading it at once would leave it at 0.
mode_t processUmask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

}  // namespace

PendingFile::PendingFile(const std::string& finalPath, const std::string& what) : final_(finalPath), what_(what) {
    namespace fs = std::filesystem;
    const fs::path target(finalPath);
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string extension = target.extension().string();
    const std::string lead = what_ + " " + finalPath + ": cannot be written: ";
    std::error_code error;
    if (!fs::is_directory(directory, error)) throw WorkError(lead + "the directory " + directory.string() + " does not exist");
    if (fs::is_directory(target, error)) throw WorkError(lead + "it is a directory");

    // Hidden, and ending in the extension: ".out.png.a1B2c3.png".
    std::string hidden(".");
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    hidden += extension;
    const std::string name = (directory / hidden).string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkostemps(buffer.data(), static_cast<int>(extension.size()), O_CLOEXEC);
    if (fd < 0) throw WorkError(lead + systemError());
    temporary_ = buffer.data();
    slot_ = takeSlot(temporary_);
    // mkstemps makes the file private; the output gets the permissions any new file would.
    fchmod(fd, 0666 & ~processUmask());
    fd_ = fd;
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temporary_.c_str());
    releaseSlot(slot_);
}

void PendingFile::failWrite(int error) const {
    std::string why = std::strerror(error);
    // strerror's capital would stand in the middle of our line.
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    throw WorkError(what_ + " " + final_ + ": cannot be written: " + why);
}

void PendingFile::checkWritten(std::optional<unsigned long long> bytes) const {
    struct stat held {}, named {};
    if (fstat(fd_, &held) != 0) failWrite(errno);
    if (lstat(temporary_.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
        throw WorkError(what_ + " " + final_ + ": cannot be written: its temporary file " + temporary_ +
                        " was replaced while it was written; check what else writes to that directory");
    }
    if (bytes && static_cast<unsigned long long>(held.st_size) != *bytes) {
        throw WorkError(what_ + " " + final_ + ": cannot be written: " + std::to_string(*bytes) + " bytes were written but " +
                        std::to_string(held.st_size) + " reached the file; check the disk");
    }
}

void PendingFile::flush() {
    if (fsync(fd_) != 0) failWrite(errno);
    flushed_ = true;
}

void PendingFile::commit() {
    if (!flushed_) flush();
    // Some file systems (NFS) report a failed write only when the file is closed.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) failWrite(errno);
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        throw WorkError(what_ + " " + final_ + ": cannot be written: " + systemError());
    }
    committed_ = true;
}

bool isPendingName(const std::string& name, const std::function<bool(const std::string& finalName)>& isFinalName) {
    // "." + final + "." + XXXXXX + extension, where the extension is the final name's own.
    constexpr std::size_t letters = 6;
    if (name.size() < 1 + 1 + letters + 1 || name[0] != '.') return false;
    const std::string inner = name.substr(1);
    for (std::size_t dot = inner.find('.'); dot != std::string::npos && dot + 1 + letters <= inner.size();
         dot = inner.find('.', dot + 1)) {
        const std::string finalName = inner.substr(0, dot);
        const std::string extension = std::filesystem::path(finalName).extension().string();
        if (inner.size() != dot + 1 + letters + extension.size()) continue;
        if (inner.compare(dot + 1 + letters, extension.size(), extension) != 0) continue;
        const std::string random = inner.substr(dot + 1, letters);
        if (!std::all_of(random.begin(), random.end(), [](unsigned char c) { return std::isalnum(c); })) continue;
        if (isFinalName(finalName)) return true;
    }
    return false;
}

int removeStaleTemporaries(const std::string& directory,
                           const std::function<bool(const std::string& finalName)>& isFinalName, long long before) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isPendingName(name, isFinalName)) continue;
        struct stat status {};
        if (lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (static_cast<long long>(status.st_mtime) >= before) continue;
        if (unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace quobrel::cli

#include "atomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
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
    const int fd = mkstemps(buffer.data(), static_cast<int>(extension.size()));
    if (fd < 0) throw WorkError(lead + systemError());
    temporary_ = buffer.data();
    slot_ = takeSlot(temporary_);
    // mkstemps makes the file private; the output gets the permissions any new file would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
}

PendingFile::~PendingFile() {
    if (!committed_) unlink(temporary_.c_str());
    releaseSlot(slot_);
}

void PendingFile::flush() {
    const int fd = open(temporary_.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) {
        const std::string why = systemError();
        if (fd >= 0) close(fd);
        throw WorkError(what_ + " " + final_ + ": cannot be written: " + why);
    }
    close(fd);
    flushed_ = true;
}

void PendingFile::commit() {
    if (!flushed_) flush();
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        throw WorkError(what_ + " " + final_ + ": cannot be written: " + systemError());
    }
    committed_ = true;
}

}  // namespace quobrel::cli

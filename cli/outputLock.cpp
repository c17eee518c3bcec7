#include "outputLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "toolErrors.h"

namespace quobrel::cli {

namespace {

namespace fs = std::filesystem;

struct flock range(short type, long first, long last) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = first;
    lock.l_len = last - first + 1;
    return lock;
}

// The whole file: length 0 reaches to any offset.
struct flock whole(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

bool sameFile(int fd, const std::string& path) {
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

OutputLock::OutputLock(const std::string& lockPath, long first, long last, const std::string& outputs, long long* aloneSince)
    : path_(lockPath) {
    const std::string lead = "OUTPUT " + outputs + ": ";
    // A run that lets go removes the file; one that opened it just before would lock a
    // file no longer under the name, so the lock counts only if the name still leads to it.
    // A run holds the whole file only for a moment: while it narrows its claim to its own
    // frames, and while it removes the file on its way out. A claim refused by such a
    // hold is tried again.
    constexpr int momentaryTries = 100;
    constexpr useconds_t momentMicroseconds = 10000;
    for (int tries = 0;; ++tries) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0) throw WorkError(lead + "cannot take its lock file " + path_ + ": " + std::strerror(errno));
        struct flock all = whole(F_WRLCK);
        const bool alone = fcntl(fd_, F_SETLK, &all) == 0;
        struct flock mine = range(F_WRLCK, first, last);
        if (!alone && fcntl(fd_, F_SETLK, &mine) != 0) {
            const int error = errno;
            struct flock holder = range(F_WRLCK, first, last);
            const bool known = fcntl(fd_, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
            close(fd_);
            fd_ = -1;
            const bool momentary = known && holder.l_start == 0 && holder.l_len == 0;
            if ((error == EAGAIN || error == EACCES) && momentary && tries < momentaryTries) {
                usleep(momentMicroseconds);
                continue;
            }
            if (error != EAGAIN && error != EACCES) {
                throw WorkError(lead + "cannot lock " + path_ + ": " + std::strerror(error));
            }
            throw WorkError(lead + "another quobrel render" +
                            (known ? " (process " + std::to_string(holder.l_pid) + ")" : std::string()) +
                            " is writing these frames; wait for it to finish or stop it, or write elsewhere");
        }
        if (!sameFile(fd_, path_)) {
            close(fd_);
            fd_ = -1;
            continue;
        }
        if (aloneSince) *aloneSince = alone ? static_cast<long long>(std::time(nullptr)) : -1;
        // Keep only this run's frames, so that other ranges may start beside it.
        if (alone) {
            struct flock before = range(F_UNLCK, 0, first - 1), after = whole(F_UNLCK);
            after.l_start = last + 1;
            if (first > 0) fcntl(fd_, F_SETLK, &before);
            fcntl(fd_, F_SETLK, &after);
        }
        return;
    }
}

OutputLock::~OutputLock() {
    if (fd_ < 0) return;
    // The last run out removes the file: it can lock the whole of it only when no other
    // run holds a frame.
    struct flock all = whole(F_WRLCK);
    if (fcntl(fd_, F_SETLK, &all) == 0 && sameFile(fd_, path_)) unlink(path_.c_str());
    close(fd_);
}

std::string lockPathFor(const std::string& output) {
    // The directory part that holds no frame number: up to the last '/' before the first
    // '%' (a pattern's number, or a literal '%' of a name, which is as good a place).
    const std::size_t percent = output.find('%');
    const std::size_t slash = output.rfind('/', percent == std::string::npos ? std::string::npos : percent);
    const std::string directory = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
    std::string name = output.substr(directory.size());
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return directory + "." + name + ".lock";
}

}  // namespace quobrel::cli

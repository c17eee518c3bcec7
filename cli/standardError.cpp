/*
 * Diverts descriptor 2 in two ways, each keeping a duplicate of the original to put back. A
 * capture sends it to a temporary file, runs the work on the calling thread and reads the file
 * afterwards; the filter sends it to a pipe that a relay thread drains until the writing end
 * closes. Both flush std::cerr and stderr before a switch, so that buffered text lands where it
 * was aimed. The filtering flag is up from the end of the filter's constructor to the start of its
 * destructor.
 */
#include "standardError.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "toolErrors.h"

namespace quobrel::cli {

namespace {

// Descriptor 2 sent to a temporary file for the life of the object.
class Redirection {
public:
    Redirection() : file_(std::tmpfile()) {
        flush();
        saved_ = dup(STDERR_FILENO);
        // The destructor does not run when a constructor throws, so this path puts descriptor 2
        // back and closes the file itself.
        if (file_ == nullptr || saved_ < 0 || dup2(fileno(file_), STDERR_FILENO) < 0) {
            restore();
            if (file_ != nullptr) std::fclose(file_);
            throw WorkError("cannot open a temporary file to read the effect's messages");
        }
    }
    ~Redirection() {
        restore();
        std::fclose(file_);
    }
    Redirection(const Redirection&) = delete;
    Redirection& operator=(const Redirection&) = delete;

    // Ends the redirection and returns what was written meanwhile.
    std::string end() {
        // Restoring first flushes buffered text into the file and leaves saved_ at -1, so the
        // destructor's restore does nothing. The rewind is needed because descriptor 2 and file_
        // share one file position.
        restore();
        std::string s;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) s.append(buffer, n);
        return s;
    }

private:
    static void flush() {
        std::cerr.flush();
        std::fflush(stderr);
    }
    void restore() {
        if (saved_ < 0) return;
        flush();
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    std::FILE* file_;
    int saved_ = -1;
};

std::atomic<bool> filtering{false};

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Copies `from` to `to` line by line until its end, leaving out libpng's errors.
void relayLines(int from, int to) {
    static const std::string dropped = "libpng error: ";
    // Holds a line whose end has not been read yet: "libpng err" from one read and "or: ..." from
    // the next are joined before the prefix is compared.
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            if (pending.compare(start, dropped.size(), dropped) != 0) writeAll(to, pending.data() + start, end + 1 - start);
        }
        pending.erase(0, start);
    }
    if (!pending.empty() && !pending.starts_with(dropped)) writeAll(to, pending.data(), pending.size());
    close(from);
}

}  // namespace

LibraryMessageFilter::LibraryMessageFilter() {
    std::cerr.flush();
    std::fflush(stderr);
    int ends[2] = {-1, -1};
    saved_ = dup(STDERR_FILENO);
    // A second duplicate, because original_ owns its descriptor and fclose closes it, while saved_
    // is closed separately.
    const int copy = saved_ >= 0 ? fcntl(saved_, F_DUPFD_CLOEXEC, 0) : -1;
    original_ = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (original_ == nullptr || pipe2(ends, O_CLOEXEC) != 0 || dup2(ends[1], STDERR_FILENO) < 0) {
        if (original_ != nullptr) std::fclose(original_);
        else if (copy >= 0) close(copy);
        for (const int fd : {ends[0], ends[1], saved_}) {
            if (fd >= 0) close(fd);
        }
        throw WorkError("cannot open a pipe to read the image libraries' messages");
    }
    std::setvbuf(original_, nullptr, _IONBF, 0);
    close(ends[1]);  // descriptor 2 is now the pipe's only writing end
    const int to = fileno(original_), from = ends[0];
    relay_ = std::thread([from, to] { relayLines(from, to); });
    filtering = true;
}

LibraryMessageFilter::~LibraryMessageFilter() {
    filtering = false;
    std::cerr.flush();
    std::fflush(stderr);
    // Closing the pipe's writing end ends the relay once it has passed everything on.
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    // The relay writes to original_'s descriptor, so it has to finish before that stream is
    // closed.
    relay_.join();
    std::fclose(original_);
}

bool libraryMessagesFiltered() { return filtering; }

std::string captureStandardError(const std::function<void()>& work) {
    Redirection redirection;
    try {
        work();
    } catch (...) {
        // end() has put descriptor 2 back by the time fputs runs, so the text does not go into the
        // temporary file again.
        std::fputs(redirection.end().c_str(), stderr);
        throw;
    }
    return redirection.end();
}

}  // namespace quobrel::cli

#include "standardError.h"

#include <unistd.h>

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

}  // namespace

std::string captureStandardError(const std::function<void()>& work) {
    Redirection redirection;
    try {
        work();
    } catch (...) {
        std::fputs(redirection.end().c_str(), stderr);
        throw;
    }
    return redirection.end();
}

}  // namespace quobrel::cli

#pragma once
// What a piece of code writes to the process's standard error, caught at the file
// descriptor so that the effect module's own writes are caught too.

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace quobrel::cli {

// Runs `work` with file descriptor 2 sent to a temporary file and returns what was
// written. If `work` throws, the text goes on to the real standard error before the
// exception does, so that no diagnostic is lost.
std::string captureStandardError(const std::function<void()>& work);

// Catching standard error per call cannot work while several threads read and write
// images, since descriptor 2 belongs to the whole process. While a filter lives,
// descriptor 2 is a pipe instead, read by a thread of its own that passes every line on
// to the real standard error except those in which libpng repeats an error that
// OpenImageIO reports through geterror() too ("libpng error: ..."), which is what the
// per-call catching dropped. The program's own lines go straight to stream(), so that a
// progress bar is not held back until its line ends.
class LibraryMessageFilter {
public:
    LibraryMessageFilter();  // WorkError when the pipe cannot be made
    ~LibraryMessageFilter();  // passes on what is left and puts descriptor 2 back
    LibraryMessageFilter(const LibraryMessageFilter&) = delete;
    LibraryMessageFilter& operator=(const LibraryMessageFilter&) = delete;

    std::FILE* stream() const { return original_; }

private:
    std::FILE* original_ = nullptr;  // a copy of descriptor 2 as it was, unbuffered
    int saved_ = -1;                 // descriptor 2 as it was, to put back
    std::thread relay_;
};

// Whether a LibraryMessageFilter is in place (and calls need not be caught one by one).
bool libraryMessagesFiltered();

}  // namespace quobrel::cli

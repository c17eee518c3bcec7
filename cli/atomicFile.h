#pragma once
// A file that appears under its name only when it is complete: it is written under a
// hidden name beside the final one (same directory, so the rename cannot cross file
// systems; same extension, so the image writer picks the same format) and renamed over
// it by commit(). A pending file that is never committed is removed, also when the
// program is interrupted by SIGINT, SIGTERM or SIGHUP. Pending files may be made,
// flushed and dropped on several threads at once (the frames of a sequence in flight).

#include <string>

namespace quobrel::cli {

class PendingFile {
public:
    // WorkError, naming `what` ("OUTPUT") and the path, when the directory cannot hold
    // a new file.
    PendingFile(const std::string& finalPath, const std::string& what);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return temporary_; }  // write here
    const std::string& finalPath() const { return final_; }
    // Flushes the written file to disk, so that commit() has only the rename left.
    void flush();
    // Flushes it unless flush() did, and renames it to the final name.
    void commit();

private:
    std::string final_, temporary_, what_;
    int slot_ = -1;  // where the interrupt handler finds the name
    bool flushed_ = false;
    bool committed_ = false;
};

}  // namespace quobrel::cli

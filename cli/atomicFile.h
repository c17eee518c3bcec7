#pragma once
// A file that appears under its name only when it is complete: it is written under a
// hidden name beside the final one (same directory, so the rename cannot cross file
// systems; same extension, so the image writer picks the same format) and renamed over
// it by commit(). A pending file that is never committed is removed, also when the
// program is interrupted by SIGINT, SIGTERM or SIGHUP (one killed outright leaves it for
// removeStaleTemporaries). Pending files may be made, flushed and dropped on several
// threads at once (the frames of a sequence in flight).
//
// The file is written through descriptor(), the one mkstemps opened: its name is never
// opened again, so a link put in its place cannot redirect the writing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quobrel::cli {

class PendingFile {
public:
    // WorkError, naming `what` ("OUTPUT") and the path, when the directory cannot hold
    // a new file.
    PendingFile(const std::string& finalPath, const std::string& what);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return temporary_; }
    const std::string& finalPath() const { return final_; }
    // Open for reading and writing until commit() or the end of the pending file.
    int descriptor() const { return fd_; }
    // WorkError, in the words of the other errors here, for a write that failed with
    // `error` (an errno): "OUTPUT out.png: cannot be written: no space left on device".
    [[noreturn]] void failWrite(int error) const;
    // WorkError unless the file under path() is still the one descriptor() writes and
    // holds `bytes`, where the caller counted them: for writers that open the name
    // themselves, and for a last check of the size before the rename.
    void checkWritten(std::optional<unsigned long long> bytes) const;
    // Flushes the written file to disk, so that commit() has only the rename left.
    void flush();
    // Flushes it unless flush() did, and renames it to the final name.
    void commit();

private:
    std::string final_, temporary_, what_;
    int fd_ = -1;
    int slot_ = -1;  // where the interrupt handler finds the name
    bool flushed_ = false;
    bool committed_ = false;
};

// The hidden name a pending file for `finalPath` takes: "." + its file name + "." + six
// letters or digits + its extension. Whether `name` (a file name, no directory) is one
// such name for a final name accepted by `isFinalName`.
bool isPendingName(const std::string& name, const std::function<bool(const std::string& finalName)>& isFinalName);

// Removes, from `directory`, the pending files a killed run left behind: those whose
// names isPendingName accepts and that were last changed before `before` (seconds since
// the epoch), so that no pending file of a run that started since is touched. Returns
// how many it removed; failures to remove are ignored (the files stay hidden).
int removeStaleTemporaries(const std::string& directory,
                           const std::function<bool(const std::string& finalName)>& isFinalName, long long before);

}  // namespace quobrel::cli

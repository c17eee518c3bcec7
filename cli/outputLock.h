#pragma once
// The outputs of one run, claimed against other runs of the tool: two renders into the
// same files would interleave their frames and both report success.
//
// The claim is a POSIX record lock on a hidden lock file in the outputs' directory, over
// the byte range of the run's frame numbers: runs that render other frames of the same
// pattern (a farm's ranges) go on side by side, one that would write a frame another is
// writing is refused, and the lock dies with its process, however it ends. The lock file
// is removed by the last run to let go of it.

#include <string>

namespace quobrel::cli {

class OutputLock {
public:
    // Claims frames `first` to `last` (0 to 0 for a single image) of the outputs whose
    // lock file is `lockPath`. WorkError naming `outputs` (the OUTPUT as given) and the
    // process that holds any of those frames, or why the lock file cannot be made.
    // `aloneSince`, when given, becomes the time (seconds since the epoch) from which no
    // other run holds any frame of these outputs, and -1 when another run holds some:
    // what came before that from a run is left from one that was killed.
    OutputLock(const std::string& lockPath, long first, long last, const std::string& outputs, long long* aloneSince = nullptr);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

// The lock file for an OUTPUT as given (a frame pattern or one file): a hidden name
// beside it, ".out.%04d.png.lock" for "renders/out.%04d.png"; where the pattern's number
// is in a directory name, in the directory before it.
std::string lockPathFor(const std::string& output);

}  // namespace quobrel::cli

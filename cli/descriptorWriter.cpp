/*
 * Carries OpenImageIO's reads and writes to an open descriptor, each at an explicit offset. read
 * and write work at m_pos and advance it by the bytes moved, while pread and pwrite leave it
 * alone; the descriptor's own offset plays no part. A short count tells the caller of an error or,
 * when reading, the end of the file.
 */
#include "descriptorWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quobrel::cli {

DescriptorWriter::DescriptorWriter(int fd, const std::string& name) : IOProxy(name, Write), fd_(fd) {}

bool DescriptorWriter::seek(int64_t offset) {
    if (offset < 0) return false;
    m_pos = offset;
    return true;
}

size_t DescriptorWriter::read(void* buf, size_t size) {
    const size_t n = pread(buf, size, m_pos);
    m_pos += static_cast<int64_t>(n);
    return n;
}

size_t DescriptorWriter::write(const void* buf, size_t size) {
    const size_t n = pwrite(buf, size, m_pos);
    m_pos += static_cast<int64_t>(n);
    return n;
}

// TIFF writers read back what they wrote (a directory being rewritten).
size_t DescriptorWriter::pread(void* buf, size_t size, int64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, static_cast<char*>(buf) + done, size - done, offset + static_cast<int64_t>(done));
        // A signal arrived before any byte moved, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t DescriptorWriter::pwrite(const void* buf, size_t size, int64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, static_cast<const char*>(buf) + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing without an error is a full device all the same.
            fail(n < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<size_t>(n);
    }
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + done;
    // Raises extent_ to the furthest end reached: a failed exchange reloads seen, and a write
    // ending lower, such as bytes rewritten at offset 0, leaves it.
    for (std::uint64_t seen = extent_.load(); end > seen && !extent_.compare_exchange_weak(seen, end);) {
    }
    return done;
}

size_t DescriptorWriter::size() const {
    struct stat status {};
    return fstat(fd_, &status) == 0 ? static_cast<size_t>(status.st_size) : 0;
}

void DescriptorWriter::fail(int error) {
    int none = 0;
    // Swaps only while failure_ is 0, so the first errno stays.
    if (failure_.compare_exchange_strong(none, error)) IOProxy::error(std::strerror(error));
}

}  // namespace quobrel::cli

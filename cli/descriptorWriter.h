#pragma once
// OpenImageIO's writers writing through a file descriptor the tool opened itself: the
// pending file's own, from mkstemps, so that no name is opened a second time (a name can
// be replaced by a link between two opens) and every write is checked. Some of
// libpng's paths through OpenImageIO drop a failed write (a full disk then gave a
// truncated PNG and success); here the first failure is kept and the caller asks for it
// after closing the writer.

#include <OpenImageIO/filesystem.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace quobrel::cli {

class DescriptorWriter final : public OIIO::Filesystem::IOProxy {
public:
    // `fd` stays the caller's: open for reading and writing, and not closed here.
    DescriptorWriter(int fd, const std::string& name);

    const char* proxytype() const override { return "descriptor"; }
    void close() override {}
    bool seek(int64_t offset) override;
    size_t read(void* buf, size_t size) override;
    size_t write(const void* buf, size_t size) override;
    size_t pread(void* buf, size_t size, int64_t offset) override;
    size_t pwrite(const void* buf, size_t size, int64_t offset) override;
    size_t size() const override;

    // The errno of the first failed write, 0 when every byte went to the file.
    int failure() const { return failure_.load(); }
    // One past the last byte written [bytes].
    std::uint64_t extent() const { return extent_.load(); }

private:
    void fail(int error);

    int fd_;
    std::atomic<int> failure_{0};
    std::atomic<std::uint64_t> extent_{0};
};

}  // namespace quobrel::cli

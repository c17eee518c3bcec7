#include "imageFiles.h"

#include <unistd.h>

#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "atomicFile.h"
#include "descriptorWriter.h"
#include "pixelCodes.h"
#include "standardError.h"
#include "toolErrors.h"
#include "workingSpace.h"

namespace quobrel::cli {

const std::vector<std::string> compressionChoices{"fast", "standard", "smallest"};

namespace {

namespace fs = std::filesystem;

// zlib's levels, 1 (quickest) to 9 (smallest). At 6, libpng's default, a 4K 8-bit PNG
// takes most of a frame's time to write; at 4 a textured frame writes 3.7 times faster
// for about 12 % more bytes, and a blurred one 1.6 times faster for about 23 % more
// (bench/sequenceBench's pngLevel figures).
constexpr int fastLevel = 4;
constexpr int smallestLevel = 9;
// libpng's row filter "up" (PNG_FILTER_UP, as OpenImageIO's png:filter takes it) for the
// fast level: libpng's own choice tries all five filters on every row. On a 4K 8-bit
// frame at level 4 "up" writes a blurred render (Radius 50) 2.1 times faster for 4 % more
// bytes and a textured frame (a Radius 0 copy) 1.4 times faster for 4.5 % more
// (bench/sequenceBench's pngFilter figures).
constexpr int fastPngFilter = 32;

// The compression attributes of the formats whose writers take them; the others, and
// Standard, keep the writers' own defaults.
void setCompression(OIIO::ImageSpec& imageSpec, const std::string& format, Compression compression) {
    if (compression == Compression::Standard) return;
    const int level = compression == Compression::Fast ? fastLevel : smallestLevel;
    if (format == "png") {
        imageSpec.attribute("png:compressionLevel", level);
        if (compression == Compression::Fast) imageSpec.attribute("png:filter", fastPngFilter);
    } else if (format == "tiff") {
        imageSpec.attribute("compression", "zip");
        imageSpec.attribute("tiff:zipquality", level);
    } else if (format == "openexr") {
        // Both compress blocks of rows in OpenEXR's thread pool. A float render's low
        // bits are noise, on which PIZ (wavelets and Huffman codes) does better than ZIP
        // in about half the processor time (4K: 67 MB in 2.1 s of processor time, where
        // ZIP takes 3.6 s for 89 MB); ZIP at level 9 is the smaller on smooth images.
        imageSpec.attribute("compression", compression == Compression::Fast ? "piz" : "zip:" + std::to_string(level));
    }
}

// OpenImageIO's messages may run over several lines; ours are one line each.
std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, "; ");
    return text;
}

OIIO::TypeDesc fileType(int depth) {
    return depth == 8 ? OIIO::TypeDesc::UINT8 : depth == 16 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::FLOAT;
}

int depthOfType(OIIO::TypeDesc type) {
    if (type == OIIO::TypeDesc::UINT8) return 8;
    if (type == OIIO::TypeDesc::UINT16) return 16;
    return 32;
}

// "PNG", "EXR": the format as users call it.
std::string formatTitle(const std::string& oiioName) {
    if (oiioName == "openexr") return "EXR";
    std::string s = oiioName;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string depthWords(int depth) { return depth == 32 ? "a float render" : std::string("an ") + depthName(depth) + " render"; }

// Runs an OpenImageIO call whose format library may also write its complaint straight
// to standard error (libpng does). The same words come back through geterror(), so on
// failure they are dropped, keeping the message one line; on success (a warning) they
// are passed on. Under a LibraryMessageFilter (frames read and written on several
// threads) the filter drops them instead.
bool quietly(const std::function<bool()>& call) {
    if (libraryMessagesFiltered()) return call();
    bool ok = false;
    const std::string said = captureStandardError([&] { ok = call(); });
    if (ok) std::fputs(said.c_str(), stderr);
    return ok;
}

// The existence and readability checks OpenImageIO would report less plainly.
void checkReadable(const std::string& path, const std::string& lead) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) throw WorkError(lead + "no such file");
    if (fs::is_directory(status)) throw WorkError(lead + "is a directory, not an image file");
    // A device or a pipe would hold the format probe for ever (/dev/zero) or consume what
    // it reads; only files have an end and can be read twice.
    if (!fs::is_regular_file(status)) {
        throw WorkError(lead + "is not a regular file (a device, pipe or socket); give an image file");
    }
    if (access(path.c_str(), R_OK) != 0) throw WorkError(lead + "cannot be read: " + std::strerror(errno));
}

std::unique_ptr<OIIO::ImageInput> openInput(const std::string& path, const std::string& what) {
    const std::string lead = what + " " + path + ": ";
    checkReadable(path, lead);
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> in;
    if (!quietly([&] { return (in = OIIO::ImageInput::open(path, &config)) != nullptr; })) {
        const std::string why = oneLine(OIIO::geterror());
        if (why.find("could not find a format reader") != std::string::npos) {
            throw WorkError(lead + "not an image in any format OpenImageIO reads (PNG, TIFF, EXR, JPEG, ...)");
        }
        throw WorkError(lead + "cannot be read as an image: " + why);
    }
    return in;
}

// Points `out` at the pending file's descriptor where its format writes through a
// proxy (PNG, TIFF, EXR and most others); the few that do not open the hidden name
// themselves, and checkWritten then makes sure it is still the pending file.
bool writeThrough(OIIO::ImageOutput& out, DescriptorWriter& writer) {
    return out.supports("ioproxy") && out.set_ioproxy(&writer);
}

// The depths `format` stores for an RGBA image, found by asking its writer, since the
// writer quietly stores another type when it cannot hold the one asked for.
std::vector<int> storedDepths(OIIO::ImageOutput& out, const std::string& what, const std::string& finalPath) {
    std::vector<int> depths;
    for (const int depth : {8, 16, 32}) {
        PendingFile probe(finalPath, what);
        OIIO::ImageSpec imageSpec(1, 1, 4, fileType(depth));
        imageSpec.attribute("oiio:UnassociatedAlpha", 1);
        DescriptorWriter writer(probe.descriptor(), probe.path());
        writeThrough(out, writer);
        if (!quietly([&] { return out.open(probe.path(), imageSpec); })) {
            const std::string why = oneLine(out.geterror());
            throw WorkError(what + " " + finalPath + ": cannot be written: " + why);
        }
        const bool holds = out.spec().format == fileType(depth) && out.spec().nchannels == 4;
        // A writer closed without pixels complains; give it one.
        const float pixel[4] = {0, 0, 0, 0};
        quietly([&] { return out.write_image(OIIO::TypeDesc::FLOAT, pixel) && out.close(); });
        out.geterror();
        if (holds) depths.push_back(depth);
    }
    return depths;
}

std::string depthChoices(const std::vector<int>& depths) {
    std::string s;
    for (std::size_t i = 0; i < depths.size(); ++i) {
        s += (i == 0 ? "" : i + 1 == depths.size() ? " or " : ", ") + std::to_string(depths[i]);
    }
    return s;
}

}  // namespace

namespace {

// An uncompressed TIFF whose header claims more rows than its strips hold reads as if
// whole: the reader fills the rows its strip table lacks from wherever it points, and
// reports nothing. Its pixels cannot take fewer bytes than the file has.
void checkHoldsItsPixels(const OIIO::ImageInput& in, const OIIO::ImageSpec& imageSpec, const std::string& path,
                         const std::string& lead) {
    if (std::string(in.format_name()) != "tiff" || imageSpec.get_string_attribute("compression") != "none") return;
    std::error_code error;
    const auto bytes = fs::file_size(path, error);
    const double pixels = static_cast<double>(imageSpec.width) * imageSpec.height * imageSpec.nchannels *
                          static_cast<double>(imageSpec.format.size());
    if (!error && static_cast<double>(bytes) < pixels) {
        throw WorkError(lead + "damaged or truncated: its header claims " + std::to_string(imageSpec.width) + " x " +
                        std::to_string(imageSpec.height) + " uncompressed pixels, more than the file's " +
                        std::to_string(bytes) + " bytes hold");
    }
}

ImageHeader headerOf(const OIIO::ImageSpec& imageSpec) {
    return {imageSpec.width, imageSpec.height, imageSpec.nchannels, depthOfType(imageSpec.format)};
}

}  // namespace

int fileDepth(const std::string& path, const std::string& what) { return readHeader(path, what).depth; }

ImageHeader readHeader(const std::string& path, const std::string& what) {
    auto in = openInput(path, what);
    const ImageHeader header = headerOf(in->spec());
    in->close();
    return header;
}

cv::Mat readImage(const std::string& path, const std::string& what, std::string* colourSpace,
                  const std::function<void(const ImageHeader&)>& beforeDecode) {
    auto in = openInput(path, what);
    const OIIO::ImageSpec imageSpec = in->spec();
    const std::string lead = what + " " + path + ": ";
    if (imageSpec.deep) throw WorkError(lead + "holds deep pixels (several samples a pixel), which the effect cannot take");
    if (imageSpec.width < 1 || imageSpec.height < 1 || imageSpec.nchannels < 1) throw WorkError(lead + "holds no pixels");
    if (beforeDecode) beforeDecode(headerOf(imageSpec));
    checkHoldsItsPixels(*in, imageSpec, path, lead);
    const int depth = depthOfType(imageSpec.format);
    const int cvDepth = depth == 8 ? CV_8U : depth == 16 ? CV_16U : CV_32F;
    const int n = imageSpec.nchannels;
    cv::Mat stored(imageSpec.height, imageSpec.width, CV_MAKETYPE(cvDepth, n));
    // A TIFF whose strips end early reads "successfully": the reader records the read
    // error and leaves the missing rows as they were allocated. Its words are the sign.
    std::string damage;
    if (!quietly([&] {
            const bool read = in->read_image(0, 0, 0, n, fileType(depth), stored.data);
            damage = oneLine(in->geterror());
            return read && damage.empty();
        })) {
        throw WorkError(lead + "damaged or truncated: " + (damage.empty() ? std::string("the reader gave up") : damage));
    }
    in->close();
    if (colourSpace) {
        *colourSpace = imageSpec.get_string_attribute("oiio:ColorSpace");
        if (colourSpace->empty()) *colourSpace = depth == 32 ? colour::linearSpace : colour::srgbSpace;
    }

    // Grey is R = G = B; the alpha channel is the one the file names, and none is opaque.
    const int alpha = imageSpec.alpha_channel >= 0 && imageSpec.alpha_channel < n && (n == 2 || imageSpec.alpha_channel >= 3)
                          ? imageSpec.alpha_channel
                          : -1;
    // Already RGBA, as most files are: no copy.
    if (n == 4 && alpha == 3) return stored;
    const int colour[3] = {0, n >= 3 ? 1 : 0, n >= 3 ? 2 : 0};
    cv::Mat rgba(imageSpec.height, imageSpec.width, CV_MAKETYPE(cvDepth, 4));
    std::vector<int> fromTo;
    for (int c = 0; c < 3; ++c) fromTo.insert(fromTo.end(), {colour[c], c});
    if (alpha >= 0) fromTo.insert(fromTo.end(), {alpha, 3});
    cv::mixChannels(&stored, 1, &rgba, 1, fromTo.data(), fromTo.size() / 2);
    if (alpha < 0) {
        const double opaque = depth == 8 ? 255 : depth == 16 ? 65535 : 1.0;
        cv::Mat a(rgba.size(), CV_MAKETYPE(cvDepth, 1), cv::Scalar(opaque));
        const int toAlpha[] = {0, 3};
        cv::mixChannels(&a, 1, &rgba, 1, toAlpha, 1);
    }
    return rgba;
}

void checkWritable(const std::string& path, int depth, const std::string& what) {
    const std::string lead = what + " " + path + ": ";
    const fs::path target(path);
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        OIIO::geterror();
        const std::string ext = target.extension().string();
        throw UsageError(lead + (ext.empty() ? "has no extension to choose the format by"
                                             : "no image format is known for '" + ext + "'") +
                         "; use .png, .tif, .exr or another extension OpenImageIO writes");
    }
    const std::string format = formatTitle(out->format_name());
    if (!out->supports("alpha")) {
        throw UsageError(lead + format + " files have no alpha channel and the output is RGBA; use .png, .tif or .exr");
    }
    const std::vector<int> depths = storedDepths(*out, what, path);
    if (std::find(depths.begin(), depths.end(), depth) == depths.end()) {
        const std::string others = depth == 32 ? ".exr or .tif" : ".png or .tif";
        throw UsageError(lead + format + " files cannot hold " + depthWords(depth) + "; write " + others +
                         (depths.empty() ? "" : ", or pass --depth " + depthChoices(depths)));
    }
}

void writeImage(const std::string& path, const cv::Mat& rgba, const std::string& what, Compression compression) {
    writePendingImage(path, rgba, what, compression)->commit();
}

std::unique_ptr<PendingFile> writePendingImage(const std::string& path, const cv::Mat& rgba, const std::string& what,
                                               Compression compression) {
    const std::string lead = what + " " + path + ": ";
    const int depth = depthOfImage(rgba);
    auto pendingFile = std::make_unique<PendingFile>(path, what);
    PendingFile& pending = *pendingFile;
    auto out = OIIO::ImageOutput::create(pending.path());
    if (!out) throw UsageError(lead + "no image format is known for this extension: " + oneLine(OIIO::geterror()));
    OIIO::ImageSpec imageSpec(rgba.cols, rgba.rows, 4, fileType(depth));
    imageSpec.attribute("oiio:UnassociatedAlpha", 1);
    setCompression(imageSpec, out->format_name(), compression);
    DescriptorWriter writer(pending.descriptor(), pending.path());
    const bool throughDescriptor = writeThrough(*out, writer);
    if (!quietly([&] { return out->open(pending.path(), imageSpec); })) {
        if (writer.failure() != 0) pending.failWrite(writer.failure());
        throw WorkError(lead + "cannot be written: " + oneLine(out->geterror()));
    }
    if (out->spec().format != fileType(depth) || out->spec().nchannels != 4) {
        out->close();
        out->geterror();
        throw UsageError(lead + formatTitle(out->format_name()) + " files cannot hold " + depthWords(depth));
    }
    const bool written = quietly([&] {
        const bool pixels = out->write_image(fileType(depth), rgba.data, static_cast<OIIO::stride_t>(rgba.elemSize()),
                                             static_cast<OIIO::stride_t>(rgba.step));
        return out->close() && pixels;
    });
    // The descriptor's own record first: it holds the system's reason (a full disk),
    // where a writer may have said something vaguer or, for PNG, nothing at all.
    if (writer.failure() != 0) pending.failWrite(writer.failure());
    if (!written) throw WorkError(lead + "cannot be written: " + oneLine(out->geterror()));
    // A writer that opened the name itself counted no bytes for us.
    pending.checkWritten(throughDescriptor ? std::optional<unsigned long long>(writer.extent()) : std::nullopt);
    pending.flush();
    return pendingFile;
}

void useImageThreads(int threads) {
    OIIO::attribute("threads", threads);
    OIIO::attribute("exr_threads", threads);
}

}  // namespace quobrel::cli

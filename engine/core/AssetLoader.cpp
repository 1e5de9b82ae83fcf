/*
 * Turns a path into an Asset, checking the path first and then taking one of two routes by kind.
 * Images are opened once, and that descriptor serves the type check, the header probe and the full
 * read; decoding, measuring and EXIF parsing then share the one buffer. Other kinds get only their
 * EXIF data read. Failures while reading an image leave as Error, and no partly filled Asset is
 * returned.
 */
#include "engine/core/AssetLoader.h"

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/Error.h"
#include "engine/core/ExifReader.h"
#include "engine/core/ImageDecoder.h"
#include "engine/core/ImageProbe.h"
#include "engine/core/MemoryBudget.h"
#include "engine/core/Scanner.h"
#include "engine/core/Utf8.h"

namespace tessaline {

namespace {

[[noreturn]] void fail(std::string text) { throw Error::imageDecode(std::move(text)); }

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Closes the descriptor on every way out of readPhoto, including the throws. Copying is deleted
// because two owners would close the same number twice.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Borrows the descriptor without closing it, so the FileHandle must outlive it.
class FileByteSource final : public ByteSource {
public:
    FileByteSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    // All or nothing: short reads are continued, and reaching the end of the file before n bytes
    // counts as failure.
    bool readAt(std::uint64_t offset, void* out, std::size_t n) const override {
        auto* p = static_cast<char*>(out);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, p, n, off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got, offset += std::uint64_t(got), n -= std::size_t(got);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_;
};

struct PhotoRead {
    DecodedPhoto photo;
    ExifInfo exif;
};

PhotoRead readPhoto(const std::filesystem::path& path, MemoryBudget* budget) {
    const auto format = imageFormatForExtension(lowerCaseExtension(path));
    if (!format) fail("unknown image format");
    if (*format == ImageFormat::Heif) fail("HEIC and HEIF images are not supported");

    // Non-blocking, so a file swapped for a pipe since the walk cannot stall the scan.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) fail("cannot open file: " + errnoText(errno));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) fail("cannot read file: " + errnoText(errno));
    // Checks the opened descriptor rather than the path, so the file tested is the file read.
    if (!S_ISREG(st.st_mode)) fail("not a regular file");
    const std::uint64_t size = std::uint64_t(st.st_size);

    const FileByteSource source(file.get(), size);
    // Probing comes before the large allocations because its decodedBytes sizes the reservation.
    const ImageHeader header = ImageProbe::probe(*format, source);

    // Covers the decoded image plus the file's own bytes, and is held until this function returns,
    // past the decode. A null budget skips it.
    std::optional<MemoryBudget::Reservation> reservation;
    if (budget) reservation.emplace(budget->reserve(header.decodedBytes + size));

    std::vector<std::uint8_t> bytes(size);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(file.get(), bytes.data() + filled, bytes.size() - filled, off_t(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("cannot read file: " + errnoText(errno));
        if (got == 0) break;  // shrunk since fstat: decode what is there
        filled += std::size_t(got);
    }
    // Drops the unread tail, which would otherwise reach the decoder as zero bytes.
    bytes.resize(filled);

    PhotoRead read;
    read.photo = ImageDecoder::decodeAndMeasure(*format, bytes.data(), bytes.size());
    read.exif = ExifReader::readBytes(bytes.data(), bytes.size());
    return read;
}

}  // namespace

Asset AssetLoader::load_asset(const std::filesystem::path& path, AssetKind kind, MemoryBudget* budget) {
    Asset asset;
    // Only the stored path is normalized; the file is opened through the path as given.
    asset.path = normalizedPathBytes(path);
    // Replacing the bytes would give a path that names no file, or another file's path.
    if (checkUtf8(asset.path)) throw Error::invalidArgument("path is not valid UTF-8");
    // The file system reads a path only up to its first NUL: "a.jpg\0x.jpg" would load a.jpg
    // under a name that is not its own.
    if (path.native().find('\0') != std::string::npos) throw Error::invalidArgument("path holds a NUL byte");
    asset.kind = kind;

    ExifInfo exif;
    if (kind == AssetKind::Image) {
        PhotoRead read;
        try {
            read = readPhoto(path, budget);
        } catch (const Error&) {
            // Passes through unchanged, so messages from fail are not wrapped a second time.
            throw;
        } catch (const std::bad_alloc&) {
            // Must stand before the std::exception handler, which would also catch bad_alloc and
            // report its less helpful text.
            fail("not enough memory to decode");
        } catch (const std::exception& e) {
            fail(e.what());
        }
        asset.width = read.photo.width;
        asset.height = read.photo.height;
        asset.sharpness = read.photo.sharpness;
        asset.hash = read.photo.hash;
        exif = read.exif;
    } else {
        // Outside the try block, so exceptions from here are not converted; size, sharpness and
        // hash are left unset.
        exif = ExifReader::readFile(path.native());
    }
    asset.orientation = exif.orientation;
    asset.captured_at = exif.captured_at;
    // Drawn anew on each call, so loading one file twice gives two different ids.
    asset.id = Uuid::random();
    return asset;
}

}  // namespace tessaline

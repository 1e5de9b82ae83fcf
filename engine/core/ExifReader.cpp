/*
 * Reads orientation and capture time from the EXIF data of an image, given as a path or as bytes
 * in memory. Both entry points run the one-time library setup, open an image through exiv2 and
 * share readImage, which picks the tags and passes date text through tagText and then
 * parseDateTime. Failures do not reach the caller as exceptions: an unusable source gives a
 * default ExifInfo, and an unusable tag leaves just its own field unset.
 */
#include "engine/core/ExifReader.h"

#include <limits>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// exiv2 0.27 still spells its owning pointers std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace tessaline::ExifReader {

namespace {

void initialiseOnce() {
    // Threads that arrive during the first call wait here until the setup has finished, so none
    // goes on to read an image before it.
    static std::once_flag once;
    std::call_once(once, [] {
        // The XMP toolkit must be set up before threads read images; the library's own log
        // would write to standard error, where only the scan's skip lines belong.
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<std::uint32_t> orientationOf(const Exiv2::ExifData& exif) {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end()) return std::nullopt;
    const Exiv2::TypeId type = it->typeId();
    // Other types, such as text or signed numbers, count as no orientation rather than being
    // converted.
    if (type != Exiv2::unsignedByte && type != Exiv2::unsignedShort && type != Exiv2::unsignedLong)
        return std::nullopt;
    // toLong(0) below needs a first value to read.
    if (it->count() < 1) return std::nullopt;
    // Taken as stored, without a range check: 0 or 9 stay 0 or 9.
    return static_cast<std::uint32_t>(it->toLong(0));
}

std::optional<CaptureTime> timeOf(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) return std::nullopt;
    const std::string raw = it->toString();
    return parseDateTime(tagText(raw));
}

ExifInfo readImage(Exiv2::Image& image) {
    image.readMetadata();
    const Exiv2::ExifData& exif = image.exifData();
    ExifInfo info;
    if (const auto o = orientationOf(exif)) info.orientation = *o;
    info.captured_at = timeOf(exif, "Exif.Photo.DateTimeOriginal");
    // The second tag is tried when the first is missing and also when its text does not parse.
    if (!info.captured_at) info.captured_at = timeOf(exif, "Exif.Image.DateTime");
    return info;
}

// Opening a pipe for reading would block until a writer comes.
bool isRegularFile(const std::string& path) {
    // O_NONBLOCK lets the open return at once on a pipe, and fstat then judges the very file that
    // was opened, with symbolic links followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

}  // namespace

ExifInfo readFile(const std::string& path) noexcept {
    try {
        initialiseOnce();
        if (!isRegularFile(path)) return {};
        // A FileIo of our own: the path is never taken for a URL.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path));
        // The factory takes over io, which is empty after this call; image owns the file access
        // from here.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get()) return {};
        return readImage(*image);
    } catch (...) {
        return {};
    }
}

ExifInfo readBytes(const std::uint8_t* data, std::size_t size) noexcept {
    try {
        initialiseOnce();
        // The size is passed on as a long, so a larger one must be refused before the cast.
        if (!data || size == 0 || size > std::size_t(std::numeric_limits<long>::max())) return {};
        // MemIo reads the caller's bytes in place.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, static_cast<long>(size));
        if (!image.get()) return {};
        return readImage(*image);
    } catch (...) {
        return {};
    }
}

std::string_view tagText(std::string_view raw) noexcept {
    // The order matters: the text is cut at the first NUL, then outer spaces go, then outer
    // quotes. Spaces just inside the quotes therefore stay, and parseDateTime will refuse such
    // text for its length.
    if (const auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
    while (!raw.empty() && isSpace(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && isSpace(raw.back())) raw.remove_suffix(1);
    while (!raw.empty() && raw.front() == '"') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == '"') raw.remove_suffix(1);
    return raw;
}

std::optional<CaptureTime> parseDateTime(std::string_view text) noexcept {
    // "YYYY:MM:DD HH:MM:SS": digits everywhere except these separators.
    constexpr std::string_view kShape = "dddd:dd:dd dd:dd:dd";
    if (text.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t len) {
        std::uint32_t v = 0;
        for (std::size_t i = at; i < at + len; ++i) v = v * 10 + std::uint32_t(text[i] - '0');
        return v;
    };
    CaptureTime t;
    t.year = static_cast<std::int32_t>(number(0, 4));
    t.month = number(5, 2);
    t.day = number(8, 2);
    t.hour = number(11, 2);
    t.minute = number(14, 2);
    t.second = number(17, 2);
    // The month must be checked before it indexes kDays. This also refuses the all-zero date
    // "0000:00:00 00:00:00", and a leap second of 60.
    if (t.month < 1 || t.month > 12 || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    // So 2000 and 2024 are leap years and 1900 is not: "2024:02:29 12:00:00" passes with 29 days,
    // while the same day in 2023 is refused.
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    static constexpr std::uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::uint32_t days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    if (t.day < 1 || t.day > days) return std::nullopt;
    return t;
}

}  // namespace tessaline::ExifReader

#pragma GCC diagnostic pop

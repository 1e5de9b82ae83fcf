#include "app/intake/ContentIdentity.h"

#include "app/bridge/DropFileName.h"
#include "app/document/MediaInventory.h"
#include "app/document/ProjectStore.h"
#include "app/platform/desktop/ExtendedAttributes.h"
#include "app/platform/desktop/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace corvinelle::intake::DropImport {

namespace {

namespace fs = std::filesystem;
namespace xattr = platform::desktop::ExtendedAttributes;
using Fd = platform::desktop::UniqueFd;

constexpr std::size_t kReadChunkBytes = 1024 * 1024;  // one sample per read
constexpr std::string_view kTransientMarkers[] = {"/tmpdir/", "/temp/", "/var/folders/"};

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Fetched once: an implicit fetch on every digest costs a provider lookup each time.
const EVP_MD* sha256() {
    static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// Feeds `length` bytes from `offset` (fewer when the file ends first); false on a read error.
bool feedRange(EVP_MD_CTX* ctx, int fd, off_t offset, std::int64_t length, char* buffer) {
    while (length > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length, kReadChunkBytes));
        const ssize_t n = ::pread(fd, buffer, want, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (EVP_DigestUpdate(ctx, buffer, static_cast<std::size_t>(n)) != 1) return false;
        offset += n;
        length -= n;
    }
    return true;
}

std::optional<std::string> sampledContentSHA256(int fd, std::int64_t size) {
    if (size < 0 || sha256() == nullptr) return std::nullopt;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256(), nullptr) != 1) return std::nullopt;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunkBytes);
    if (size > identityWholeFileBytes) {
        if (!feedRange(ctx.get(), fd, 0, identitySampleBytes, buffer.get()) ||
            !feedRange(ctx.get(), fd, size - identitySampleBytes, identitySampleBytes, buffer.get()))
            return std::nullopt;
    } else if (!feedRange(ctx.get(), fd, 0, INT64_MAX, buffer.get())) {  // to the end, as it is now
        return std::nullopt;
    }
    std::array<unsigned char, 8> sizeBytes{};
    for (int i = 0; i < 8; ++i) sizeBytes[std::size_t(i)] = static_cast<unsigned char>(std::uint64_t(size) >> (56 - 8 * i));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestUpdate(ctx.get(), sizeBytes.data(), sizeBytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &digestLength) != 1)
        return std::nullopt;
    std::string hex(std::size_t(digestLength) * 2, '0');
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0xf];
    }
    return hex;
}

bool isValidUtf8(std::string_view bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));  // decodes here
    return !decoder.hasError();
}

// A cached identity of our own form whose size is not the file's: the file was edited in place.
// Any other text is someone's deliberate value and stays.
bool isStale(std::string_view cached, std::int64_t size) {
    const auto colon = cached.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view number = cached.substr(0, colon);
    const std::string_view digest = cached.substr(colon + 1);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isLowerHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
    if (!std::all_of(number.begin(), number.end(), isDigit) || digest.size() != 64 ||
        !std::all_of(digest.begin(), digest.end(), isLowerHex))
        return false;
    std::int64_t cachedSize = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), cachedSize);
    return ec != std::errc() || end != number.data() + number.size() || cachedSize != size;
}

// An empty or non-UTF-8 value counts as absent, a stale one as out of date.
std::optional<std::string> usableCached(std::optional<std::string> cached, std::int64_t size) {
    if (!cached || cached->empty() || !isValidUtf8(*cached) || isStale(*cached, size)) return std::nullopt;
    return cached;
}

bool atOrUnder(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Normal forms of the few folders that every path is compared against (the import folder, the
// temporary roots), so that a call normalises only its own path. Keyed by the folder as given;
// bounded, though only a change of environment adds keys.
class FolderNormalForms {
public:
    std::string of(const fs::path& folder) {
        {
            std::lock_guard lock(mutex_);
            if (const auto found = forms_.find(folder.native()); found != forms_.end()) return found->second;
        }
        std::string normal = document::normalizedMediaPath(folder).native();
        std::lock_guard lock(mutex_);
        if (forms_.size() >= kCapacity) forms_.clear();
        forms_.emplace(folder.native(), normal);
        return normal;
    }

private:
    static constexpr std::size_t kCapacity = 32;
    // -- guarded by mutex_
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> forms_;
};

FolderNormalForms& folderNormalForms() {
    static FolderNormalForms forms;
    return forms;
}

// The environment is read on every call: $TMPDIR and $XDG_RUNTIME_DIR may change between calls
// (tests set them).
std::vector<std::string> transientRoots() {
    std::vector<fs::path> roots{fs::path(QFile::encodeName(QDir::tempPath()).toStdString()), P_tmpdir, "/var/tmp"};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) roots.emplace_back(runtime);
    std::vector<std::string> normal;
    for (const auto& root : roots) {
        // A root of "/" (TMPDIR=/) would make every place transient.
        if (auto text = folderNormalForms().of(root); text.size() > 1 && text.front() == '/')
            normal.push_back(std::move(text));
    }
    return normal;
}

// Absolute, without empty, "." or ".." components and without a trailing "/": already in the
// form lexically_normal() gives.
bool isPlainAbsolutePath(std::string_view text) {
    if (text.size() < 2 || text.front() != '/' || text.back() == '/') return false;
    std::size_t start = 1;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string lastComponent(const fs::path& path) {
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    if (const auto slash = text.rfind('/'); slash != std::string_view::npos) text.remove_prefix(slash + 1);
    return std::string(text);
}

}  // namespace

fs::path importsDir() {
    fs::path folder = document::ProjectStore::applicationSupportDir() / "Imports";
    std::error_code ec;  // a failure shows later, when nothing can be listed or copied there
    fs::create_directories(folder, ec);
    return folder;
}

std::optional<std::string> contentIdentity(const fs::path& path) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; fstat then turns it away.
    // Opening follows links, and the attribute calls act on the opened file: the same as working
    // on the resolved path, without resolving it component by component.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return contentIdentity(fd.get(), st.st_size);
}

std::optional<std::string> contentIdentity(int fd, std::int64_t size) {
    if (auto cached = usableCached(xattr::read(fd, contentIdXAttr), size)) return cached;
    const auto digest = sampledContentSHA256(fd, size);
    if (!digest) return std::nullopt;
    std::string identity = std::to_string(size) + ":" + *digest;
    xattr::write(fd, contentIdXAttr, identity);  // refused: computed again next time
    return identity;
}

std::optional<std::string> cachedContentIdentity(const fs::path& path, std::int64_t size) {
    return usableCached(xattr::read(path, contentIdXAttr), size);
}

std::optional<fs::path> importSourcePath(const fs::path& path) {
    return importSourcePathAt(document::normalizedMediaPath(path));
}

std::optional<fs::path> importSourcePathAt(const fs::path& path) {
    const auto recorded = xattr::read(path, sourcePathXAttr);
    if (!recorded) return std::nullopt;
    // Paths are bytes on Linux: only ASCII white space is trimmed, so any name survives.
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = recorded->find_first_not_of(kSpace);
    if (first == std::string::npos) return std::nullopt;
    const auto last = recorded->find_last_not_of(kSpace);
    std::string text = recorded->substr(first, last - first + 1);
    if (!isPlainAbsolutePath(text)) {  // what this program writes always is: no need to rebuild it
        text = fs::path(text).lexically_normal().native();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
    }
    return fs::path(std::move(text));
}

bool isStableSourceURL(const fs::path& path) { return sourcePlace(path).stable; }

SourcePlace sourcePlace(const fs::path& path) {
    SourcePlace place;
    place.normalPath = document::normalizedMediaPath(path);
    const std::string& normal = place.normalPath.native();
    place.insideImportsDir = atOrUnder(normal, folderNormalForms().of(importsDir()));
    place.stable = [&] {
        if (place.insideImportsDir) return false;
        if (bridge::isGeneratedDropFileName(lastComponent(path)) || bridge::isGeneratedDropFileName(lastComponent(normal)))
            return false;
        const std::string lower = asciiLower(normal);
        for (const auto marker : kTransientMarkers)
            if (lower.find(marker) != std::string::npos) return false;
        for (const auto& root : transientRoots())
            if (atOrUnder(normal, root)) return false;
        return true;
    }();
    return place;
}

std::set<std::string> identityTokens(const fs::path& path) {
    const SourcePlace place = sourcePlace(path);
    const std::string& normal = place.normalPath.native();
    std::set<std::string> tokens{"path:" + normal};
    if (const auto source = importSourcePathAt(place.normalPath)) {
        tokens.insert("path:" + source->native());
        tokens.insert("source:" + source->native());
    } else if (place.stable) {
        tokens.insert("source:" + normal);
    }
    if (const auto content = contentIdentity(place.normalPath)) tokens.insert("content:" + *content);
    return tokens;
}

}  // namespace corvinelle::intake::DropImport

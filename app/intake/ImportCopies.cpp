#include "app/intake/ImportCopies.h"

#include "app/bridge/DropFileName.h"
#include "app/document/MediaInventory.h"
#include "app/intake/ContentIdentity.h"
#include "app/intake/MediaKind.h"
#include "app/intake/MediaTypes.h"
#include "app/platform/desktop/ExtendedAttributes.h"
#include "app/platform/desktop/UniqueFd.h"
#include "app/platform/desktop/FileCopy.h"

#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace corvinelle::intake::DropImport {

namespace {

namespace fs = std::filesystem;
namespace xattr = platform::desktop::ExtendedAttributes;
using Fd = platform::desktop::UniqueFd;
namespace FileCopy = platform::desktop::FileCopy;

constexpr int kLastNumberedName = 99;
constexpr int kUuidNames = 3;  // tried after the numbered names, each with a fresh UUID
constexpr std::size_t kUuidSuffixBytes = 9;  // "-" and 8 hexadecimal digits
constexpr int kStabilizeThreads = 4;
constexpr std::string_view kForbiddenNameCharacters = "/:\\?%*|\"<>";
constexpr std::string_view kMpeg4Brands[] = {"isom", "mp41", "mp42", "avc1", "iso5"};

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};

bool somethingAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string upperUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

std::string freshDropName() { return "drop-" + upperUuid(); }

std::string lastComponent(const fs::path& path) {
    std::string_view text = path.native();
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    if (const auto slash = text.rfind('/'); slash != std::string_view::npos) text.remove_prefix(slash + 1);
    return std::string(text);
}

QString decodeName(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));  // invalid bytes become U+FFFD
}

// The grapheme boundaries of `text` after the first, in order (the last is text.size()).
std::vector<qsizetype> graphemeEnds(const QString& text) {
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) ends.push_back(at);
    return ends;
}

QString firstGraphemes(const QString& text, int count) {
    const auto ends = graphemeEnds(text);
    if (ends.size() <= std::size_t(count)) return text;
    return text.left(ends[std::size_t(count) - 1]);
}

// Cuts whole graphemes off the end until the UTF-8 form is at most `maxBytes`.
std::string fitBytes(const std::string& name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return name;
    const QString text = decodeName(name);
    const auto ends = graphemeEnds(text);
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        std::string cut = text.left(*it).toStdString();
        if (cut.size() <= maxBytes) return cut;
    }
    return {};
}

std::string withExtension(const std::string& base, const std::string& ext) {
    return ext.empty() ? base : base + "." + ext;
}

void writeProvenance(int fd, const std::optional<fs::path>& sourcePath, const std::optional<std::string>& contentId) {
    if (contentId && !contentId->empty()) xattr::write(fd, contentIdXAttr, *contentId);
    if (sourcePath && !sourcePath->empty()) xattr::write(fd, sourcePathXAttr, sourcePath->native());
}

// The size at the head of a content identity, or -1.
std::int64_t identitySize(const std::string& contentId) {
    const auto colon = contentId.find(':');
    if (colon == std::string::npos || colon == 0) return -1;
    std::int64_t size = -1;
    const auto [end, ec] = std::from_chars(contentId.data(), contentId.data() + colon, size);
    return ec == std::errc() && end == contentId.data() + colon && size >= 0 ? size : -1;
}

std::vector<std::string> visibleEntries(const fs::path& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get()))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    return names;
}

// The top of the import folder as read once for a batch of files: each entry's recorded source
// path and cached content identity. Without it every file of a batch would list the folder and
// read every entry's attributes again, which grows with the square of the batch. Copies the
// batch makes are added as they are made. Any thread may call, many at once.
class ImportFolderIndex {
public:
    ImportFolderIndex() : folder_(importsDir()) {
        const Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::size_t order = 0;
        for (const auto& name : visibleEntries(folder_)) {
            const fs::path entry = folder_ / name;
            // Entries of the listing need no normalising; per entry it would cost more than the read.
            if (const auto source = importSourcePathAt(entry)) bySource_.try_emplace(source->native(), order, entry);
            struct stat st{};
            if (!dir || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                ++order;
                continue;
            }
            if (S_ISREG(st.st_mode)) {
                if (const auto cached = cachedContentIdentity(entry, st.st_size))
                    byContent_.try_emplace(*cached, order, entry);
                else
                    unidentified_.push_back({order, entry, st.st_size});
            } else if (S_ISLNK(st.st_mode)) {
                unidentified_.push_back({order, entry, -1});  // its target's size is not known yet
            }
            ++order;
        }
        next_ = order;
    }

    // As findExistingImport: the first entry in listing order whose recorded source is
    // `sourcePath`, else the first whose content identity is `contentId`.
    std::optional<fs::path> find(const std::optional<std::string>& contentId,
                                 const std::optional<fs::path>& sourcePath) {
        std::vector<Unidentified> toRead;
        std::optional<Found> hit;
        {
            std::lock_guard lock(mutex_);
            if (sourcePath && !sourcePath->empty())
                if (const auto it = bySource_.find(sourcePath->native()); it != bySource_.end()) return it->second.path;
            if (!contentId || contentId->empty()) return std::nullopt;
            if (const auto it = byContent_.find(*contentId); it != byContent_.end()) hit = it->second;
            const std::int64_t size = identitySize(*contentId);
            for (const Unidentified& u : unidentified_)
                if ((!hit || u.order < hit->order) && (u.size < 0 || size < 0 || u.size == size)) toRead.push_back(u);
        }
        // Entries without a cached identity, earlier in the listing than the hit: read whole,
        // outside the lock.
        for (const Unidentified& u : toRead) {
            const Fd fd(::open(u.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            struct stat st{};
            if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const auto identity = contentIdentity(fd.get(), st.st_size);
            identified(u.order, identity);
            if (identity == *contentId) return u.path;
        }
        if (hit) return hit->path;
        return std::nullopt;
    }

    // A copy made (or provenance written) by this batch.
    void add(const fs::path& entry, const std::optional<fs::path>& sourcePath,
             const std::optional<std::string>& contentId) {
        if (entry.parent_path() != folder_) return;
        std::lock_guard lock(mutex_);
        const std::size_t order = next_++;
        if (sourcePath && !sourcePath->empty()) bySource_.try_emplace(sourcePath->native(), order, entry);
        if (contentId && !contentId->empty()) byContent_.try_emplace(*contentId, order, entry);
    }

private:
    // An entry read whole is not read again for the next file of the batch.
    void identified(std::size_t order, const std::optional<std::string>& identity) {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(unidentified_.begin(), unidentified_.end(),
                                     [&](const Unidentified& u) { return u.order == order; });
        if (it == unidentified_.end()) return;
        if (identity && !identity->empty()) {
            const auto [found, added] = byContent_.try_emplace(*identity, it->order, it->path);
            if (!added && found->second.order > it->order) found->second = Found(it->order, it->path);
        }
        unidentified_.erase(it);
    }

    struct Found {
        Found(std::size_t o, fs::path p) : order(o), path(std::move(p)) {}
        std::size_t order;
        fs::path path;
    };
    struct Unidentified {
        std::size_t order;
        fs::path path;
        std::int64_t size;  // -1: a link, size unknown
    };

    const fs::path folder_;
    std::mutex mutex_;
    // -- guarded by mutex_
    std::unordered_map<std::string, Found> bySource_;
    std::unordered_map<std::string, Found> byContent_;
    std::vector<Unidentified> unidentified_;
    std::size_t next_ = 0;
};

// A lookup in the batch's index when there is one, else a fresh look at the folder.
std::optional<fs::path> findEarlier(ImportFolderIndex* index, const std::optional<std::string>& contentId,
                                    const std::optional<fs::path>& sourcePath) {
    return index ? index->find(contentId, sourcePath) : findExistingImport(contentId, sourcePath);
}

void recordIn(ImportFolderIndex* index, const std::optional<fs::path>& entry, const std::optional<fs::path>& sourcePath,
              const std::optional<std::string>& contentId) {
    if (index && entry) index->add(*entry, sourcePath, contentId);
}

std::optional<fs::path> copyIntoImports(const fs::path& source, const std::string& baseName, const std::string& ext,
                                        const std::optional<fs::path>& sourcePath,
                                        const std::optional<std::string>& contentId) {
    // The source's own attributes first, so the provenance written after them wins.
    return FileCopy::copyNew(source, importsDir(), importNameCandidates(baseName, ext), [&](int src, int copy) {
        xattr::copyAll(src, copy);
        writeProvenance(copy, sourcePath, contentId);
    });
}

std::optional<fs::path> stableSourcePath(const SourcePlace& place) {
    if (!place.stable) return std::nullopt;
    return place.normalPath;
}

// A folder is copied whole under its own name; it has no content identity, so only its recorded
// source finds an earlier copy.
fs::path stabilizeFolder(const fs::path& folder, ImportFolderIndex* index) {
    const SourcePlace place = sourcePlace(folder);
    if (place.insideImportsDir) return folder;
    const auto sourcePath = stableSourcePath(place);
    if (auto earlier = findEarlier(index, std::nullopt, sourcePath)) return *earlier;
    std::string base = sanitizeImportBaseName(lastComponent(folder));
    if (base.empty()) base = freshDropName();
    const auto copy = copyIntoImports(folder, base, {}, sourcePath, std::nullopt);
    recordIn(index, copy, sourcePath, std::nullopt);
    return copy.value_or(folder);
}

std::optional<fs::path> stabilize(const fs::path& path, const std::optional<std::string>& preferredName,
                                  ImportFolderIndex* index) {
    fs::path working = path;
    if (!somethingAt(working)) {
        // Some sources name a file .jpg that was saved as .jpeg, or the other way round.
        const std::string ext = lowercaseExtension(working);
        if (ext == "jpg" || ext == "jpeg") {
            fs::path other = working;
            other.replace_extension(ext == "jpg" ? ".jpeg" : ".jpg");
            if (somethingAt(other)) working = other;
        }
    }
    if (!somethingAt(working)) return std::nullopt;

    // O_NONBLOCK: a FIFO named like a photo must not stop this thread waiting for a writer.
    const Fd fd(::open(working.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0) return working;
    if (S_ISDIR(st.st_mode)) return stabilizeFolder(working, index);
    if (!S_ISREG(st.st_mode)) return working;

    const std::string ownExt = lowercaseExtension(working);
    std::string ext = ownExt;
    // A video extension, else a probe for a video track; remembered per path, so a file dropped
    // again is not probed again.
    const bool isVideo = MediaKind::isVideo(working);
    if (isVideo && (ext.empty() || imageExtensions().contains(ext))) {
        ext = inferredVideoExtension(working);
    } else if (!isVideo && ext.empty()) {
        ext = lowercaseExtension(preferredName.value_or(std::string()));
        if (ext.empty()) ext = "jpg";
    }

    const auto contentId = contentIdentity(fd.get(), st.st_size);
    const SourcePlace place = sourcePlace(working);
    const auto sourcePath = stableSourcePath(place);

    if (place.insideImportsDir && ownExt == ext) {
        const auto recorded = importSourcePath(working);
        writeImportProvenance(working, recorded ? recorded : sourcePath, contentId);
        recordIn(index, place.normalPath, recorded ? recorded : sourcePath, contentId);
        return working;
    }
    if (auto earlier = findEarlier(index, contentId, sourcePath)) {
        MediaKind::remember(*earlier, isVideo);
        return earlier;
    }
    const std::string base = resolveImportBaseName(lastComponent(working), preferredName, ext);
    const auto copy = copyIntoImports(working, base, ext, sourcePath, contentId);
    if (!copy) return working;
    recordIn(index, copy, sourcePath, contentId);
    MediaKind::remember(*copy, isVideo);
    return copy;
}

}  // namespace

std::optional<fs::path> stabilizeImportedFile(const fs::path& path, const std::optional<std::string>& preferredName) {
    return stabilize(path, preferredName, nullptr);
}

std::vector<fs::path> stabilizeFileURLs(const std::vector<fs::path>& paths) {
    // One job per file: the same file given twice (or through a link) must not be copied twice
    // by two workers at once.
    std::vector<fs::path> files;
    std::vector<std::size_t> jobOf(paths.size());
    {
        std::unordered_map<std::string, std::size_t> jobs;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto [it, added] = jobs.try_emplace(document::normalizedMediaPath(paths[i]).native(), files.size());
            if (added) files.push_back(paths[i]);
            jobOf[i] = it->second;
        }
    }
    std::vector<std::optional<fs::path>> results(files.size());
    if (files.empty()) return {};
    ImportFolderIndex index;
    std::atomic<std::size_t> next = 0;
    const auto drain = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) results[i] = stabilize(files[i], std::nullopt, &index);
    };
    {
        std::vector<std::jthread> workers;
        const std::size_t count = std::min<std::size_t>(kStabilizeThreads, files.size());
        for (std::size_t i = 1; i < count; ++i) workers.emplace_back(drain);
        drain();  // the calling thread is the last worker
    }
    std::vector<fs::path> stable;
    std::unordered_set<std::string> seen;
    for (const std::size_t job : jobOf)
        if (const auto& result = results[job]; result && seen.insert(result->native()).second) stable.push_back(*result);
    return stable;
}

std::optional<fs::path> writeNewImport(std::string_view bytes, const std::string& baseName, const std::string& ext) {
    return FileCopy::writeNew(bytes, importsDir(), importNameCandidates(baseName, ext));
}

std::optional<fs::path> findExistingImport(const std::optional<std::string>& contentId,
                                           const std::optional<fs::path>& sourcePath) {
    const fs::path folder = importsDir();
    const auto entries = visibleEntries(folder);
    if (sourcePath && !sourcePath->empty()) {
        for (const auto& name : entries) {
            const fs::path entry = folder / name;
            // Entries of the listing need no normalising; per entry it would cost more than the read.
            if (importSourcePathAt(entry) == *sourcePath) return entry;
        }
    }
    if (!contentId || contentId->empty()) return std::nullopt;
    const std::int64_t expectedSize = identitySize(*contentId);
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return std::nullopt;
    for (const auto& name : entries) {
        struct stat st{};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (expectedSize >= 0 && S_ISREG(st.st_mode) && st.st_size != expectedSize) continue;  // not read at all
        const fs::path entry = folder / name;
        // The usual case: a copy whose identity is cached, read without opening it. Anything
        // else goes the whole way, through the opened file.
        if (S_ISREG(st.st_mode)) {
            if (const auto cached = cachedContentIdentity(entry, st.st_size)) {
                if (*cached == *contentId) return entry;
                continue;
            }
        }
        const Fd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (contentIdentity(fd.get(), st.st_size) == *contentId) return entry;
    }
    return std::nullopt;
}

std::string resolveImportBaseName(std::string_view sourceName, const std::optional<std::string>& preferredName,
                                  const std::string& ext) {
    std::vector<std::string_view> candidates{sourceName};
    if (preferredName) candidates.emplace_back(*preferredName);
    for (const auto candidate : candidates) {
        const std::string trimmed = decodeName(candidate).trimmed().toStdString();
        if (trimmed.empty()) continue;
        const std::string candidateExt = lowercaseExtension(trimmed);
        std::string stem = trimmed.substr(0, trimmed.size() - (candidateExt.empty() ? 0 : candidateExt.size() + 1));
        if (stem.empty()) stem = trimmed;
        const std::string base = sanitizeImportBaseName(stem);
        if (base.empty()) continue;
        if (bridge::isGeneratedDropFileName(base) || bridge::isGeneratedDropFileName(base + "." + ext)) continue;
        return base;
    }
    return freshDropName();
}

std::string sanitizeImportBaseName(std::string_view text) {
    QStringList pieces{QString()};
    for (const QChar c : decodeName(text)) {
        if (c.unicode() < 0x80 && kForbiddenNameCharacters.find(char(c.unicode())) != std::string_view::npos)
            pieces.push_back(QString());
        else
            pieces.back().push_back(c);
    }
    pieces.removeAll(QString());
    return firstGraphemes(pieces.join(QLatin1Char('-')), importBaseNameMaxCharacters).toStdString();
}

std::vector<std::string> importNameCandidates(const std::string& baseName, const std::string& ext) {
    const std::size_t extBytes = ext.empty() ? 0 : ext.size() + 1;
    const std::size_t room = fileNameMaxBytes > kUuidSuffixBytes + extBytes ? fileNameMaxBytes - kUuidSuffixBytes - extBytes : 0;
    std::string base = fitBytes(baseName, room);
    if (base.empty()) base = fitBytes(freshDropName(), room);
    std::vector<std::string> names{withExtension(base, ext)};
    for (int n = 2; n <= kLastNumberedName; ++n) names.push_back(withExtension(base + "-" + std::to_string(n), ext));
    for (int i = 0; i < kUuidNames; ++i) names.push_back(withExtension(base + "-" + upperUuid().substr(0, 8), ext));
    return names;
}

std::string inferredVideoExtension(const fs::path& path) {
    if (const auto type = contentTypeForExtension(lowercaseExtension(path));
        type && conformsTo(*type, QString::fromLatin1(ContentType::mpeg4Movie)))
        return "mp4";
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return "mov";
    char head[12];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    if (got < sizeof head) return "mov";
    const std::string_view brand(head + 8, 4);
    return std::find(std::begin(kMpeg4Brands), std::end(kMpeg4Brands), brand) != std::end(kMpeg4Brands) ? "mp4" : "mov";
}

void writeImportProvenance(const fs::path& path, const std::optional<fs::path>& sourcePath,
                           const std::optional<std::string>& contentId) {
    const fs::path target = document::normalizedMediaPath(path);
    if (contentId && !contentId->empty()) xattr::write(target, contentIdXAttr, *contentId);
    if (sourcePath && !sourcePath->empty()) xattr::write(target, sourcePathXAttr, sourcePath->native());
}

}  // namespace corvinelle::intake::DropImport

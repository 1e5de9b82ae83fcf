/*
 * Finds photos and videos under a folder or in a given list and loads them in parallel. Both entry
 * points build a flat list of media entries, chosen by extension, and hand it to loadAll. There
 * the workers take indices from one shared counter, share one memory budget and write each result
 * into its entry's own slot. Once the threads are joined, failures go to standard error and the
 * loaded assets are sorted, so a file that fails to load costs a line of output and not the scan.
 */
#include "engine/core/Scanner.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/AssetLoader.h"
#include "engine/core/AssetOrder.h"
#include "engine/core/Error.h"
#include "engine/core/MemoryBudget.h"
#include "engine/core/Utf8.h"

namespace tessaline {

namespace fs = std::filesystem;

namespace {

struct MediaEntry {
    fs::path path;  // as met: the walk's path, or the given one
    AssetKind kind;
};

// Removes "." and "..", and repeated and trailing separators, without touching the disk.
std::string foldPath(const std::string& path) {
    const bool absolute = !path.empty() && path.front() == '/';
    // The views point into `path`, so names are copied only into the result. "/a/./b/../c/" keeps
    // a and b, drops b at "..", then keeps c, giving "/a/c".
    std::vector<std::string_view> kept;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!kept.empty()) kept.pop_back();  // at the root nothing is removed
            continue;
        }
        kept.push_back(name);
    }
    std::string out;
    if (absolute) out.push_back('/');
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    if (out.empty()) out.push_back('.');
    return out;
}

// One level of the walk: `next` is the entry to visit when control returns to this folder, and
// device with inode identify the folder whatever path led to it.
struct Listing {
    std::vector<std::pair<fs::path, fs::file_type>> entries;
    std::size_t next = 0;
    dev_t device;
    ino_t inode;
};

// The whole listing of one folder, read before anything below it is opened, so one folder
// is open at a time. Unreadable folders and entries are left out without a message.
Listing readListing(const fs::path& folder, dev_t device, ino_t inode) {
    Listing listing{{}, 0, device, inode};
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        // Does not follow links, so a link keeps its own type and walk() passes over it.
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError) continue;
        listing.entries.emplace_back(it->path(), status.type());
    }
    return listing;
}

// Media files in the order a depth-first walk meets them, a folder before its contents.
std::vector<MediaEntry> walk(const fs::path& root, const fs::file_status& rootStatus) {
    std::vector<MediaEntry> media;
    if (fs::is_regular_file(rootStatus)) {
        if (const auto kind = classify(root)) media.push_back({root, *kind});
        return media;
    }
    if (!fs::is_directory(rootStatus)) return media;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return media;

    // A subfolder's listing goes on top and is used up before its parent resumes at `next`, which
    // gives the depth-first order without recursion.
    std::vector<Listing> stack;
    stack.push_back(readListing(root, st.st_dev, st.st_ino));
    while (!stack.empty()) {
        Listing& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        // Moved into locals before anything is pushed: the push may reallocate the stack and leave
        // `top` dangling.
        auto [path, type] = std::move(top.entries[top.next++]);
        if (type == fs::file_type::regular) {
            if (const auto kind = classify(path)) media.push_back({std::move(path), *kind});
        } else if (type == fs::file_type::directory) {
            struct stat ds {};
            if (::lstat(path.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) continue;
            // A bind mount can show a folder inside itself; links are never followed.
            const bool loop = std::any_of(stack.begin(), stack.end(), [&](const Listing& l) {
                return l.device == ds.st_dev && l.inode == ds.st_ino;
            });
            if (loop) continue;
            stack.push_back(readListing(path, ds.st_dev, ds.st_ino));
        }
    }
    return media;
}

// Counts the processors this thread may run on, which can be fewer than the machine has.
// hardware_concurrency() may return 0, hence the floor of 1.
unsigned availableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

struct Outcome {
    std::optional<Asset> asset;
    std::string failure;
};

// An exception leaving a worker's thread function would end the process, so a failed load becomes
// text in the Outcome instead.
Outcome loadOne(const MediaEntry& entry, MemoryBudget& budget) noexcept {
    try {
        return {AssetLoader::load_asset(entry.path, entry.kind, &budget), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, e.what()};
    } catch (...) {
        return {std::nullopt, "unknown failure"};
    }
}

void writeToStandardError(const std::string& line) {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        // write() may take only part of the line, so the loop goes on from the first unwritten
        // byte.
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to report: the scan goes on
        p += n, left -= std::size_t(n);
    }
}

std::vector<Asset> loadAll(const std::vector<MediaEntry>& media, const ScanOptions& options) {
    // Sized before any thread starts and not resized while they run, so workers write their own
    // elements without a lock.
    std::vector<Outcome> outcomes(media.size());
    if (!media.empty()) {
        MemoryBudget budget(MemoryBudget::defaultCapacityBytes());
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            // fetch_add hands each index to one worker. Relaxed order is enough because the index
            // publishes no data; the results become visible to this thread through join().
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < media.size();)
                outcomes[i] = loadOne(media[i], budget);
        };
        // 0 in the options means one worker per available processor. The file count is the
        // ceiling: 3 files on 8 processors give 3 workers, two new threads and the caller.
        const std::size_t workers =
            std::min<std::size_t>(options.workers ? options.workers : availableCpus(), media.size());
        std::vector<std::thread> threads;
        for (std::size_t t = 1; t < workers; ++t) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer threads than wished; the ones started and this one finish the work
            }
        }
        work();
        // Must happen before the block ends, as the threads use `budget` and `next` by reference.
        for (std::thread& t : threads) t.join();
    }

    std::vector<Asset> assets;
    assets.reserve(media.size());
    // One thread writes these lines, in entry order, so their order does not depend on which
    // worker finished first.
    for (std::size_t i = 0; i < media.size(); ++i) {
        if (outcomes[i].asset) assets.push_back(std::move(*outcomes[i].asset));
        else writeToStandardError(Scanner::skipLine(media[i].path, outcomes[i].failure));
    }
    sortInScanOrder(assets);
    return assets;
}

}  // namespace

// Looks only at the last path component: "IMG.JPG" gives "jpg" and "a.tar.gz" gives "gz", while
// ".jpg" and "photo." give an empty text.
std::string lowerCaseExtension(const fs::path& path) {
    const std::string& text = path.native();
    const std::size_t slash = text.rfind('/');
    const std::string_view name = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

std::optional<AssetKind> classify(const fs::path& path) {
    // Non-ASCII bytes, valid UTF-8 or not, never match the tables.
    const std::string ext = lowerCaseExtension(path);
    static constexpr std::string_view kImages[] = {"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "webp", "bmp"};
    static constexpr std::string_view kVideos[] = {"mp4", "mov", "m4v", "avi", "mkv"};
    if (std::find(std::begin(kImages), std::end(kImages), ext) != std::end(kImages)) return AssetKind::Image;
    if (std::find(std::begin(kVideos), std::end(kVideos), ext) != std::end(kVideos)) return AssetKind::Video;
    return std::nullopt;
}

// canonical() resolves links but needs the path to exist. The fallback works on the text alone, so
// links stay in its result.
std::string normalizedPathBytes(const fs::path& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (!ec) return canonical.native();
    if (path.is_absolute()) return foldPath(path.native());
    const fs::path cwd = fs::current_path(ec);
    return foldPath(ec ? path.native() : (cwd / path).native());
}

std::string normalize_path(const fs::path& path) { return utf8Lossy(normalizedPathBytes(path)); }

std::vector<Asset> Scanner::scan_folder(const fs::path& root, const ScanOptions& options) {
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);
    if (ec || !fs::exists(status)) throw Error::notFound(utf8Lossy(root.native()));
    return loadAll(walk(root, status), options);
}

std::vector<Asset> Scanner::scan_files(const std::vector<std::string>& paths, const ScanOptions& options) {
    std::vector<MediaEntry> media;
    for (const std::string& text : paths) {
        const fs::path path(text);
        std::error_code ec;
        // Unlike the walk below a folder, this accepts a link to a regular file, since status()
        // follows it. Paths that fail the test are dropped without a message.
        if (!fs::is_regular_file(fs::status(path, ec)) || ec) continue;
        if (const auto kind = classify(path)) media.push_back({path, *kind});
    }
    return loadAll(media, options);
}

std::string Scanner::skipLine(const fs::path& path, std::string_view failure) {
    std::string line = "tessaline: skip ";
    line += utf8Lossy(path.native());
    line += ": ";
    line += failure;
    line += '\n';
    return line;
}

}  // namespace tessaline

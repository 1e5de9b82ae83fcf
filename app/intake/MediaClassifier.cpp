#include "app/intake/MediaClassifier.h"

#include "app/document/MediaInventory.h"
#include "app/document/ProjectStore.h"
#include "app/intake/MediaKind.h"
#include "app/intake/MediaTypes.h"

#include <QFile>
#include <QImageReader>

#include <system_error>
#include <unordered_set>

namespace corvinelle::intake::DropImport {
namespace {

namespace fs = std::filesystem;

// Only a regular file is read: opening a FIFO or a device would block until a writer appears.
bool isLoadableImage(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    QImageReader reader(QFile::decodeName(path.c_str()));
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

bool isProjectExtension(const std::string& ext) {
    return ext == document::ProjectStore::fileExtension ||
           ext == document::ProjectStore::legacyFileExtension;
}

const QString& movieType() {
    static const QString type = QString::fromLatin1(ContentType::movie);
    return type;
}

}  // namespace

Classified classify(const std::vector<fs::path>& paths) {
    Classified result;
    std::unordered_set<std::string> seen;
    for (const auto& given : paths) {
        const fs::path path = document::normalizedMediaPath(given);
        if (!seen.insert(path.native()).second) continue;

        std::error_code ec;
        const auto status = fs::status(path, ec);
        if (ec || !fs::exists(status)) continue;
        if (fs::is_directory(status)) {
            result.folders.push_back(path);
            continue;
        }

        const std::string ext = lowercaseExtension(path);
        if (isProjectExtension(ext)) {
            result.projectFiles.push_back(path);
        } else if (audioExtensions().count(ext)) {
            result.musicFiles.push_back(path);
        } else if (imageExtensions().count(ext) || videoExtensions().count(ext)) {
            result.mediaFiles.push_back(path);
        } else if (MediaKind::isVideo(path) || MediaKind::hasVideoTrack(path)) {
            // The second probe catches a file that became a movie after an earlier "no".
            result.mediaFiles.push_back(path);
        } else if (const auto type = contentTypeForExtension(ext)) {
            if (conformsTo(*type, QString::fromLatin1(ContentType::audio)))
                result.musicFiles.push_back(path);
            else if (conformsTo(*type, QString::fromLatin1(ContentType::image)) ||
                     conformsTo(*type, movieType()))
                result.mediaFiles.push_back(path);
        } else if (MediaKind::hasVideoTrack(path) || isLoadableImage(path)) {
            result.mediaFiles.push_back(path);
        }
    }
    return result;
}

std::vector<fs::path> filesUnderFolder(const fs::path& folder,
                                       const std::set<std::string>& extensions) {
    return detail::filesUnderFolderIf(folder,
                                      [&](const fs::path& path) { return extensions.count(lowercaseExtension(path)) > 0; });
}

std::vector<fs::path> detail::filesUnderFolderIf(const fs::path& folder,
                                                 const std::function<bool(const fs::path&)>& accept) {
    // One iterator per open folder rather than a recursive_directory_iterator: that one ends the
    // whole walk at the first error, where a folder that fails to read should cost only itself.
    constexpr auto options = fs::directory_options::skip_permission_denied;
    struct OpenFolder {
        fs::directory_iterator entries;
        fs::path resolved;  // its normal form: a plain entry's normal form is this plus its name
    };
    std::vector<fs::path> files;
    std::error_code ec;
    std::vector<OpenFolder> open;
    open.push_back({fs::directory_iterator(folder, options, ec), {}});
    if (ec) return files;
    open.back().resolved = document::normalizedMediaPath(folder);

    while (!open.empty()) {
        auto& current = open.back().entries;
        if (current == fs::directory_iterator()) {
            open.pop_back();
            continue;
        }
        const fs::directory_entry entry = *current;
        current.increment(ec);
        if (ec) {
            current = fs::directory_iterator();  // the rest of this folder is lost, not the walk
            ec.clear();
        }

        const fs::path& path = entry.path();
        if (path.filename().native().starts_with('.')) continue;  // hidden, with all inside
        // Not following links into folders keeps a link loop from walking for ever.
        const fs::file_type type = entry.symlink_status(ec).type();
        if (type == fs::file_type::directory) {
            fs::directory_iterator inner(path, options, ec);
            if (!ec) open.push_back({std::move(inner), open.back().resolved / path.filename()});
            continue;
        }
        if (!accept(path)) continue;
        // A plain entry is named by its folder's normal form and its own name, without asking
        // the file system again for each of a folder's thousand photos; only a link is resolved.
        if (!ec && type != fs::file_type::symlink && type != fs::file_type::none && type != fs::file_type::not_found &&
            type != fs::file_type::unknown) {
            files.push_back(open.back().resolved / path.filename());
            continue;
        }
        ec.clear();
        const auto status = fs::status(path, ec);  // follows a link to its target
        if (ec || !fs::exists(status) || fs::is_directory(status)) continue;
        files.push_back(document::normalizedMediaPath(path));
    }
    return files;
}

}  // namespace corvinelle::intake::DropImport

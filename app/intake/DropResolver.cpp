#include "app/intake/DropResolver.h"

#include "app/intake/ImportCopies.h"
#include "app/intake/MediaKind.h"
#include "app/intake/MediaTypes.h"

#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <fstream>
#include <unordered_set>

namespace corvinelle::intake::DropImport {

namespace {

namespace fs = std::filesystem;
using Name = std::optional<std::string>;

// The movie test's own list: the mp4, QuickTime and movie types, then the first two again under
// their other platform's names (which map onto the same MIME names here).
const QStringList& movieTestIdentifiers() {
    static const QStringList list{ContentType::mpeg4Movie, ContentType::quickTimeMovie, ContentType::movie,
                                  ContentType::mpeg4Movie, ContentType::quickTimeMovie};
    return list;
}

QString latin1(const char* text) { return QString::fromLatin1(text); }

bool isVideoType(const QString& type) {
    if (type.startsWith(QStringLiteral("video/"), Qt::CaseInsensitive)) return true;
    const QMimeType t = QMimeDatabase().mimeTypeForName(type);
    return t.isValid() && conformsTo(t, latin1(ContentType::movie));
}

// "mp4" for MPEG-4 movies, "mov" for any other movie, else what the type's file names end in.
std::string representationSuffix(const QString& type) {
    if (type.compare(latin1(ContentType::mpeg4Movie), Qt::CaseInsensitive) == 0) return "mp4";
    if (isVideoType(type)) return "mov";
    const QMimeType t = QMimeDatabase().mimeTypeForName(type);
    return t.isValid() ? t.preferredSuffix().toLower().toStdString() : std::string();
}

std::string freshDropFileName(const std::string& suffix) {
    const std::string base = "drop-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return suffix.empty() ? base : base + "." + suffix;
}

std::string importBaseName(const Name& name, const std::string& fallbackExt) {
    return resolveImportBaseName(name.value_or(std::string()), std::nullopt, fallbackExt);
}

// The bytes as a file of their own in a private temporary folder, stabilised like a dropped
// file (copied, or an earlier copy found by content); the folder goes when this returns, so only
// a result in the import folder counts.
std::optional<fs::path> copyFileRepresentation(const DropItemProvider& provider, const QString& typeIdentifier,
                                               const Name& preferredName) {
    const auto representation = provider.representationConformingTo(typeIdentifier);
    if (!representation || representation->bytes.isEmpty()) return std::nullopt;
    const QTemporaryDir folder;
    if (!folder.isValid()) return std::nullopt;
    const fs::path file =
        fs::path(folder.path().toStdString()) / freshDropFileName(representationSuffix(representation->typeIdentifier));
    {
        std::ofstream out(file, std::ios::binary);
        out.write(representation->bytes.constData(), representation->bytes.size());
        if (!out.flush()) return std::nullopt;
    }
    const auto stable = stabilizeImportedFile(file, preferredName);
    if (!stable || *stable == file) return std::nullopt;
    return stable;
}

std::optional<fs::path> materializeFileRepresentation(const DropItemProvider& provider, const QStringList& typeIdentifiers,
                                                      const Name& preferredName) {
    const Name name = preferredName ? preferredName : provider.suggestedName();
    for (const QString& id : typeIdentifiers)
        if (provider.hasItemConformingTo(id))
            if (auto file = copyFileRepresentation(provider, id, name)) return file;
    return std::nullopt;
}

std::optional<fs::path> materializeMovieData(const DropItemProvider& provider, const QString& typeIdentifier,
                                             const Name& preferredName) {
    const auto representation = provider.representationConformingTo(typeIdentifier);
    if (!representation || representation->bytes.isEmpty()) return std::nullopt;
    const std::string ext =
        representationSuffix(representation->typeIdentifier) == "mp4" ? std::string("mp4") : std::string("mov");
    const auto written = writeNewImport(std::string_view(representation->bytes.constData(), std::size_t(representation->bytes.size())),
                                        importBaseName(preferredName, ext), ext);
    if (!written) return std::nullopt;
    return stabilizeImportedFile(*written, preferredName).value_or(*written);
}

std::optional<fs::path> materializeMovie(const DropItemProvider& provider, const Name& preferredName) {
    if (auto file = materializeFileRepresentation(provider, movieTypeIdentifiers(), preferredName)) return file;
    for (const QString& id : movieTypeIdentifiers())
        if (provider.hasItemConformingTo(id))
            if (auto file = materializeMovieData(provider, id, preferredName)) return file;
    return std::nullopt;
}

std::optional<fs::path> materializeImage(const DropItemProvider& provider, const Name& preferredName) {
    const auto representation = provider.representationConformingTo(latin1(ContentType::image));
    if (!representation) return std::nullopt;
    const auto ext = imageDataExtension(representation->bytes, representation->typeIdentifier);
    if (!ext) return std::nullopt;
    return writeNewImport(std::string_view(representation->bytes.constData(), std::size_t(representation->bytes.size())),
                          importBaseName(preferredName, *ext), *ext);
}

// The walk over what one dragged item offers. Promised files come first on other platforms;
// Linux has none, so that step yields nothing. The item never carries a file URL either (local
// files come as the snapshot's list), so the file-URL step has nothing to load.
std::vector<fs::path> resolveProvider(const DropItemProvider& provider) {
    const Name name = provider.suggestedName();
    if (providerHasMovie(provider))
        if (auto file = materializeMovie(provider, name)) return {*file};
    if (providerHasAudio(provider))
        if (auto file = materializeFileRepresentation(provider, audioTypeIdentifiers(), name)) return {*file};
    if (provider.hasItemConformingTo(latin1(ContentType::image)))
        if (auto file = materializeImage(provider, name)) return {*file};
    return {};
}

bool isGeneratedPosterStill(const fs::path& path) {
    return path.filename().string().starts_with("drop-") && imageExtensions().contains(lowercaseExtension(path));
}

bool startsWith(const QByteArray& bytes, std::string_view magic, qsizetype at = 0) {
    return bytes.size() >= at + qsizetype(magic.size()) &&
           QByteArrayView(bytes).sliced(at, qsizetype(magic.size())) == QByteArrayView(magic.data(), qsizetype(magic.size()));
}

}  // namespace

std::vector<fs::path> resolveDrop(const DropSnapshot& snapshot) {
    std::vector<fs::path> results;
    std::unordered_set<std::string> seen;
    const auto accept = [&](const std::vector<fs::path>& paths) {
        for (const auto& p : paths)
            if (seen.insert(p.native()).second) results.push_back(p);
    };
    accept(stabilizeFileURLs(snapshot.fileURLs));
    // A Linux drag brings at most one item of data; should there be more, they go in turn.
    for (const auto& provider : snapshot.providers) accept(resolveProvider(provider));
    return preferVideosOverPosters(results);
}

std::vector<fs::path> preferVideosOverPosters(const std::vector<fs::path>& paths) {
    std::vector<fs::path> videos, others;
    for (const auto& p : paths) (MediaKind::isVideo(p) ? videos : others).push_back(p);
    if (videos.empty()) return paths;
    const bool onlyPosters = !others.empty() && std::all_of(others.begin(), others.end(), isGeneratedPosterStill);
    return onlyPosters && videos.size() >= others.size() ? videos : paths;
}

bool providerHasMovie(const DropItemProvider& provider) {
    for (const QString& id : movieTestIdentifiers())
        if (provider.hasItemConformingTo(id)) return true;
    for (const QString& id : provider.registeredTypeIdentifiers())
        if (id.contains(QStringLiteral("live-photo")) || id.contains(QStringLiteral("quicktime")) ||
            id.contains(QStringLiteral("mpeg-4")))
            return true;
    return provider.hasItemConformingTo(latin1(ContentType::audiovisualContent)) &&
           !provider.hasItemConformingTo(latin1(ContentType::audio));
}

bool providerHasAudio(const DropItemProvider& provider) {
    for (const QString& id : audioTypeIdentifiers())
        if (provider.hasItemConformingTo(id)) return true;
    for (const QString& id : provider.registeredTypeIdentifiers())
        if (id.contains(QStringLiteral("audio")) || id.endsWith(QStringLiteral(".mp3")) ||
            id.endsWith(QStringLiteral(".mpeg-4-audio")))
            return true;
    return false;
}

std::optional<std::string> imageDataExtension(const QByteArray& bytes, const QString& offeredType) {
    if (bytes.isEmpty()) return std::nullopt;  // nothing to show: not a photo
    if (startsWith(bytes, "\xFF\xD8")) return "jpg";
    if (startsWith(bytes, "\x89\x50")) return "png";
    if (startsWith(bytes, "GIF8")) return "gif";
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return "webp";
    if (startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4))) return "tif";
    if (startsWith(bytes, "BM")) return "bmp";
    // A format the bytes do not tell: the type the source offered them as, when it is a photo's.
    if (const QMimeType type = QMimeDatabase().mimeTypeForName(offeredType); type.isValid()) {
        const std::string suffix = type.preferredSuffix().toLower().toStdString();
        if (imageExtensions().contains(suffix)) return suffix;
    }
    return "heic";
}

}  // namespace corvinelle::intake::DropImport

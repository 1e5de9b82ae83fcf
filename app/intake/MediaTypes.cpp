#include "app/intake/MediaTypes.h"

#include <QMimeDatabase>

#include <algorithm>
#include <initializer_list>
#include <unordered_set>
#include <utility>

namespace corvinelle::intake::DropImport {
namespace {

// Appends each type whose identity (its canonical name, so "image/heic" and "image/heif" are
// one) was not seen yet; a name the database does not know is its own identity.
class TypeListBuilder {
public:
    void add(const QString& name) {
        const QMimeType type = db_.mimeTypeForName(name);
        const QString identity = (type.isValid() ? type.name() : name).toLower();
        if (seen_.insert(identity).second) list_.push_back(name);
    }
    // Goes through the set in alphabetical order, which fixes the order of the appended types. An
    // extension the database does not know adds nothing.
    void addExtensions(const std::set<std::string>& extensions) {
        for (const auto& ext : extensions)
            if (const auto type = contentTypeForExtension(ext)) add(type->name());
    }
    // Moves the list out, so this must be the last call on a builder: seen_ still remembers names
    // that the list no longer holds.
    QStringList take() { return std::move(list_); }

private:
    QMimeDatabase db_;
    std::unordered_set<QString> seen_;
    QStringList list_;
};

}  // namespace

const std::set<std::string>& audioExtensions() {
    static const std::set<std::string> set{"mp3", "m4a", "aac",  "wav", "aiff", "aif",
                                           "flac", "caf", "ogg", "oga", "wma",  "opus"};
    return set;
}

const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> set{"jpg", "jpeg", "png",  "heic", "heif",
                                           "tif", "tiff", "webp", "bmp",  "gif"};
    return set;
}

const std::set<std::string>& videoExtensions() {
    static const std::set<std::string> set{"mp4", "mov", "m4v", "avi", "mkv"};
    return set;
}

// "/a/Photo.JPG/" loses its end slash, then its folders, and gives "jpg"; "archive.tar.gz" gives
// "gz". The view points into the path's own text, so nothing is copied before the extension
// itself.
std::string lowercaseExtension(const std::filesystem::path& path) {
    std::string_view text = path.native();
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (const auto slash = text.rfind('/'); slash != std::string_view::npos)
        text.remove_prefix(slash + 1);
    const auto dot = text.rfind('.');
    // A dot in first place marks a hidden name, not an extension; ".hidden.jpg" still gives "jpg",
    // because the last dot counts.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return {};
    std::string ext(text.substr(dot + 1));
    // ASCII only: the tables are ASCII, and bytes of other UTF-8 characters stay untouched.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

const QStringList& movieTypeIdentifiers() {
    // The platform-specific names of the mp4 and QuickTime types map onto the same MIME names,
    // so those two stand twice, as does the wildcard for movie and audiovisual content.
    static const QStringList list{ContentType::mpeg4Movie, ContentType::quickTimeMovie,
                                  ContentType::movie,      ContentType::mpeg4Movie,
                                  ContentType::quickTimeMovie, ContentType::audiovisualContent};
    return list;
}

const QStringList& audioTypeIdentifiers() {
    static const QStringList list{ContentType::audio, ContentType::mp3,  ContentType::mpeg4Audio,
                                  ContentType::wav,   ContentType::aiff, ContentType::aac,
                                  ContentType::caf,   ContentType::flac, ContentType::ogg,
                                  ContentType::wma};
    return list;
}

// Being empty, it makes the loop over promise types in registeredDropTypes() add nothing.
QStringList filePromiseTypeIdentifiers() { return {}; }

std::optional<QMimeType> contentTypeForExtension(std::string_view ext) {
    if (ext.empty()) return std::nullopt;
    const QMimeDatabase db;
    // A made-up file name is enough, since MatchExtension looks at the name alone and opens no
    // file. The length is passed along because a string_view need not end in a null.
    const QString name = QStringLiteral("x.") + QString::fromUtf8(ext.data(), qsizetype(ext.size()));
    QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type;
}

// Takes one of two paths: a wildcard target compares name prefixes, any other target compares
// whole names, aliases included. An invalid type or an empty target conforms to nothing.
bool conformsTo(const QMimeType& type, const QString& target) {
    if (!type.isValid() || target.isEmpty()) return false;
    const QStringList ancestors = type.allAncestors();
    if (target.endsWith(QStringLiteral("/*"))) {
        // Family by the type's own name and its ancestors only: aliases are loose spellings,
        // and "image/pdf" or "image/x-cdr" would make documents photos.
        const QString family = target.chopped(1);  // "video/*" -> "video/"
        const auto inFamily = [&](const QString& name) {
            return name.startsWith(family, Qt::CaseInsensitive);
        };
        return inFamily(type.name()) || std::any_of(ancestors.begin(), ancestors.end(), inFamily);
    }
    const auto same = [&](const QString& name) {
        return name.compare(target, Qt::CaseInsensitive) == 0;
    };
    const QStringList aliases = type.aliases();
    // The plain comparisons ignore case; inherits() comes last and covers the names that the
    // database itself has to resolve.
    return same(type.name()) || std::any_of(aliases.begin(), aliases.end(), same) ||
           std::any_of(ancestors.begin(), ancestors.end(), same) ||
           type.inherits(target);  // an alias of an ancestor, such as "application/x-ogg"
}

QStringList mediaContentTypes() {
    TypeListBuilder b;
    for (const char* t : {ContentType::image, ContentType::jpeg, ContentType::png, ContentType::heic,
                          ContentType::movie, ContentType::mpeg4Movie, ContentType::quickTimeMovie,
                          ContentType::folder, ContentType::directory})
        b.add(QString::fromLatin1(t));
    b.addExtensions(imageExtensions());
    b.addExtensions(videoExtensions());
    return b.take();
}

QStringList musicContentTypes() {
    TypeListBuilder b;
    for (const char* t : {ContentType::audio, ContentType::mp3, ContentType::mpeg4Audio,
                          ContentType::wav, ContentType::aiff, ContentType::folder,
                          ContentType::directory})
        b.add(QString::fromLatin1(t));
    b.addExtensions(audioExtensions());
    return b.take();
}

QStringList registeredDropTypes() {
    TypeListBuilder b;
    for (const char* t :
         {ContentType::fileURL, ContentType::kdeFileURLs, ContentType::image, ContentType::jpeg, ContentType::png,
          ContentType::heic, ContentType::movie, ContentType::mpeg4Movie,
          ContentType::quickTimeMovie, ContentType::audiovisualContent, ContentType::audio,
          ContentType::mp3, ContentType::mpeg4Audio, ContentType::wav, ContentType::aiff,
          ContentType::folder, ContentType::directory})
        b.add(QString::fromLatin1(t));
    b.addExtensions(audioExtensions());
    for (const QString& id : filePromiseTypeIdentifiers()) b.add(id);
    return b.take();
}

bool offersRegisteredDropType(const QStringList& formats) {
    if (formats.isEmpty()) return false;
    const QStringList accepted = registeredDropTypes();
    const QMimeDatabase database;
    for (const QString& format : formats) {
        // Tested by name first, as this also works for a format the database cannot resolve; such
        // a format is then passed over by the validity test below.
        if (accepted.contains(format)) return true;
        const QMimeType type = database.mimeTypeForName(format);
        if (!type.isValid()) continue;
        for (const QString& target : accepted) {
            if (conformsTo(type, target)) return true;
        }
    }
    return false;
}

QStringList globPatterns(const QStringList& contentTypes) {
    const QMimeDatabase db;
    QList<QMimeType> all;  // read once, only when a wildcard asks for it
    QStringList patterns;
    std::unordered_set<QString> seen;
    const auto addFrom = [&](const QMimeType& type) {
        for (const QString& p : type.globPatterns())
            if (seen.insert(p).second) patterns.push_back(p);
    };
    for (const QString& name : contentTypes) {
        if (name.endsWith(QStringLiteral("/*"))) {
            if (all.isEmpty()) all = db.allMimeTypes();
            for (const QMimeType& type : all)
                if (conformsTo(type, name)) addFrom(type);
        } else if (const QMimeType type = db.mimeTypeForName(name); type.isValid()) {
            addFrom(type);
        }
    }
    return patterns;
}

}  // namespace corvinelle::intake::DropImport

#pragma once

#include <QMimeType>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// What counts as a photo, a video or a piece of music, and the content types the open panels and
// drop targets accept. Content types are MIME names from the shared-mime-info database
// (QMimeDatabase); "audio/*", "image/*" and "video/*" stand for any audio, image and movie type.
//
// Threads: everything here may be called from any thread; the tables are made once and never
// change, the lists are built afresh on every call.
namespace corvinelle::intake::DropImport {

// Lower-case extensions without the dot.
const std::set<std::string>& audioExtensions();  // 12
const std::set<std::string>& imageExtensions();  // 10
const std::set<std::string>& videoExtensions();  // 5

// The one extension rule of the intake: the text after the last "." of the last component,
// lower-cased (ASCII). "name", "name." and ".hidden" have none (empty).
std::string lowercaseExtension(const std::filesystem::path& path);

// Content types the intake names, as MIME names.
namespace ContentType {
inline constexpr char movie[] = "video/*";
inline constexpr char audiovisualContent[] = "video/*";
inline constexpr char mpeg4Movie[] = "video/mp4";
inline constexpr char quickTimeMovie[] = "video/quicktime";
inline constexpr char audio[] = "audio/*";
inline constexpr char mp3[] = "audio/mpeg";
inline constexpr char mpeg4Audio[] = "audio/mp4";
inline constexpr char wav[] = "audio/x-wav";
inline constexpr char aiff[] = "audio/x-aiff";
inline constexpr char aac[] = "audio/aac";
inline constexpr char caf[] = "audio/x-caf";
inline constexpr char flac[] = "audio/flac";
inline constexpr char ogg[] = "audio/ogg";
inline constexpr char wma[] = "audio/x-ms-wma";
inline constexpr char image[] = "image/*";
inline constexpr char jpeg[] = "image/jpeg";
inline constexpr char png[] = "image/png";
inline constexpr char heic[] = "image/heic";
inline constexpr char fileURL[] = "text/uri-list";
inline constexpr char kdeFileURLs[] = "application/x-kde4-urilist";  // KDE's list, beside or instead of it
inline constexpr char folder[] = "inode/directory";
inline constexpr char directory[] = "inode/directory";
}  // namespace ContentType

// Identifiers that the drop resolution tries in order, one after another; an entry that stands
// twice is tried twice (6 and 10 entries).
const QStringList& movieTypeIdentifiers();
const QStringList& audioTypeIdentifiers();

// Drag formats under which another application offers files it has not written yet: none.
// Linux has no promise that a drop target names a folder for, and the X direct-save protocol is
// not supported; a source without a file offers its data in the drag instead.
QStringList filePromiseTypeIdentifiers();

// The content type the database gives for a file name ending in ".ext"; none for an empty
// extension and for one it does not know (application/octet-stream).
std::optional<QMimeType> contentTypeForExtension(std::string_view ext);

// Whether the type is the target, or an alias or descendant of it. A target "audio/*" (and
// likewise for image and video) matches a type whose own name, or an ancestor's, is an audio
// type; an alias alone does not make it one (application/pdf has the alias "image/pdf").
bool conformsTo(const QMimeType& type, const QString& target);

// The open panels' and drop targets' lists: the base types in order, then the content types of
// the named extension sets, each type once (an alias counts as its type).
QStringList mediaContentTypes();
QStringList musicContentTypes();
QStringList registeredDropTypes();
// Whether a drag listing `formats` offers one of registeredDropTypes(): a format listed by name
// (a desktop may lack the shared MIME database), or one whose type conforms to a listed one.
bool offersRegisteredDropType(const QStringList& formats);

// File-name patterns ("*.jpg") for a list of content types, wildcards expanded over every type
// the database knows; each pattern once, in the order met.
QStringList globPatterns(const QStringList& contentTypes);

}  // namespace corvinelle::intake::DropImport

/*
 * Pins down the extension sets, MIME type lists, conformance rules and glob patterns that decide
 * what a drop or a file dialog accepts. Lists whose order and repeats matter are compared whole;
 * the longer ones are compared by their fixed beginning, then by membership. A helper asks Qt's
 * MIME database for canonical names, so that two spellings of one type count as a repeat. The
 * tests share no state and can run in any order.
 */
#include "app/intake/MediaTypes.h"

#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <set>

namespace corvinelle::intake::DropImport {
namespace {

using Set = std::set<std::string>;

bool hasNoDuplicateType(const QStringList& list) {
    const QMimeDatabase db;
    std::set<QString> seen;
    for (const QString& name : list) {
        const QMimeType t = db.mimeTypeForName(name);
        if (!seen.insert(t.isValid() ? t.name() : name).second) return false;
    }
    return true;
}

TEST(MediaTypes, ExtensionSetsAreExact) {
    EXPECT_EQ(audioExtensions(), (Set{"mp3", "m4a", "aac", "wav", "aiff", "aif", "flac", "caf",
                                      "ogg", "oga", "wma", "opus"}));
    EXPECT_EQ(imageExtensions(), (Set{"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "webp",
                                      "bmp", "gif"}));
    EXPECT_EQ(videoExtensions(), (Set{"mp4", "mov", "m4v", "avi", "mkv"}));
}

// A leading dot makes a hidden name and not an extension, and a trailing slash is ignored, so
// "/a/x.mp4/" still gives mp4. Only ASCII letters are lowered: in the last case the two bytes of É
// stay as they are while X becomes x.
TEST(MediaTypes, ExtensionIsTheLowerCasedTextAfterTheLastDotOfTheName) {
    const struct { const char* path; const char* ext; } cases[] = {
        {"/a/clip.MOV", "mov"},    {"clip.Mov", "mov"},        {"/a/b.tar.GZ", "gz"},
        {"/a/name", ""},           {"/a/name.", ""},           {"/a/.hidden", ""},
        {"/a/.hidden.MP3", "mp3"}, {"/a.dir/name", ""},        {"/a/x.mp4/", "mp4"},
        {"", ""},                  {"/a/..", ""},              {"/a/caf\xc3\xa9.\xc3\x89X", "\xc3\x89x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lowercaseExtension(c.path), c.ext);
    }
}

// The movie list holds its three identifiers twice over. A list comparison, unlike the sets above,
// fails when a repeat is dropped or two entries change places.
TEST(MediaTypes, IdentifierListsKeepTheirLengthOrderAndRepeats) {
    EXPECT_EQ(movieTypeIdentifiers(),
              (QStringList{"video/mp4", "video/quicktime", "video/*", "video/mp4",
                           "video/quicktime", "video/*"}));
    EXPECT_EQ(audioTypeIdentifiers(),
              (QStringList{"audio/*", "audio/mpeg", "audio/mp4", "audio/x-wav", "audio/x-aiff",
                           "audio/aac", "audio/x-caf", "audio/flac", "audio/ogg",
                           "audio/x-ms-wma"}));
    EXPECT_TRUE(filePromiseTypeIdentifiers().isEmpty());
}

TEST(MediaTypes, ContentTypeListsStartWithTheirBaseAndNameEachTypeOnce) {
    const QStringList drop = registeredDropTypes();
    const QStringList dropBase{"text/uri-list", "application/x-kde4-urilist",
                               "image/*",       "image/jpeg",   "image/png",   "image/heic",
                               "video/*",       "video/mp4",    "video/quicktime",
                               "audio/*",       "audio/mpeg",   "audio/mp4",   "audio/x-wav",
                               "audio/x-aiff",  "inode/directory"};
    // Only the base is tied to positions. What follows it is checked by membership, so the order
    // of the added types stays free.
    EXPECT_EQ(drop.mid(0, dropBase.size()), dropBase);
    EXPECT_FALSE(drop.contains("XdndDirectSave0"));  // a drag that offers only that would import nothing
    EXPECT_TRUE(hasNoDuplicateType(drop)) << drop.join(' ').toStdString();
    EXPECT_TRUE(drop.contains("audio/flac"));  // from the audio extensions
    // The mkv extension is in the video set, yet this list does not name its type, while the media
    // list below must name it.
    EXPECT_FALSE(drop.contains("video/x-matroska"));

    const QStringList media = mediaContentTypes();
    const QStringList mediaBase{"image/*", "image/jpeg", "image/png",       "image/heic",
                                "video/*", "video/mp4",  "video/quicktime", "inode/directory"};
    EXPECT_EQ(media.mid(0, mediaBase.size()), mediaBase);
    EXPECT_TRUE(hasNoDuplicateType(media)) << media.join(' ').toStdString();
    for (const char* t : {"image/webp", "image/tiff", "video/x-matroska", "video/x-msvideo"})
        EXPECT_TRUE(media.contains(t)) << t;
    EXPECT_FALSE(media.contains("image/heif")) << "the same type as image/heic";

    const QStringList music = musicContentTypes();
    const QStringList musicBase{"audio/*", "audio/mpeg", "audio/mp4", "audio/x-wav",
                                "audio/x-aiff", "inode/directory"};
    EXPECT_EQ(music.mid(0, musicBase.size()), musicBase);
    EXPECT_TRUE(hasNoDuplicateType(music)) << music.join(' ').toStdString();
    for (const char* t : {"audio/flac", "audio/ogg", "audio/aac", "audio/x-ms-wma"})
        EXPECT_TRUE(music.contains(t)) << t;
}

TEST(MediaTypes, ContentTypeOfAnExtensionAndConformance) {
    EXPECT_EQ(contentTypeForExtension("mp3")->name(), "audio/mpeg");
    // The lookup ignores case, so an extension can be passed without going through
    // lowercaseExtension first.
    EXPECT_EQ(contentTypeForExtension("JPG")->name(), "image/jpeg");
    for (const char* unknown : {"", "xyz123", "bin", "corvinelle"})
        EXPECT_FALSE(contentTypeForExtension(unknown)) << unknown;

    const struct { const char* ext; const char* target; bool conforms; } cases[] = {
        {"mp3", "audio/*", true},          {"mp3", "audio/mpeg", true},
        {"mp3", "audio/mp3", true},        {"mp3", "video/*", false},
        {"mp3", "image/*", false},         {"aiff", "application/x-iff", true},  // ancestor
        {"wav", "audio/wav", true},        {"mkv", "video/*", true},
        {"webm", "video/*", true},         {"pdf", "image/*", false},
        {"svg", "image/*", true},          {"ogg", "application/ogg", true},
        {"m4r", "video/*", true},  // the database files ringtones under video/mp4
        {"pdf", "image/pdf", true},        {"3gp", "audio/*", false},
        {"txt", "audio/*", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " ~ " + c.target);
        const auto type = contentTypeForExtension(c.ext);
        // A fatal check, because the next line dereferences the result.
        ASSERT_TRUE(type);
        EXPECT_EQ(conformsTo(*type, c.target), c.conforms);
    }
}

TEST(MediaTypes, GlobPatternsExpandWildcardsOnce) {
    const QStringList patterns =
        globPatterns({"video/*", "video/mp4", "image/jpeg", "inode/directory", "XdndDirectSave0"});
    for (const char* p : {"*.mp4", "*.mov", "*.mkv", "*.webm", "*.jpg", "*.jpeg"})
        EXPECT_TRUE(patterns.contains(p)) << p;
    EXPECT_FALSE(patterns.contains("*.mp3"));
    EXPECT_FALSE(patterns.contains("*.png"));
    EXPECT_EQ(patterns.count("*.mp4"), 1);
    EXPECT_EQ(globPatterns({"audio/flac"}), QStringList{"*.flac"});
    EXPECT_TRUE(globPatterns({}).isEmpty());
}

}  // namespace
}  // namespace corvinelle::intake::DropImport

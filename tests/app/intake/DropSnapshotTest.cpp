/*
 * Checks what a snapshot keeps of a drop's mime data. Local paths are gathered from the standard
 * and the KDE url lists, and only if there are none is the media data kept, in a single provider
 * with one format each for picture, audio and video. The url cases are plain text parsing, as the
 * listed paths need not exist.
 */
#include "app/intake/DropSnapshot.h"

#include <QMimeData>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace corvinelle::intake::DropImport {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

DropSnapshot captureOf(std::initializer_list<std::pair<const char*, QByteArray>> formats) {
    QMimeData data;
    // Set in the order given, because the first format of each family is the one to be kept.
    for (const auto& [format, bytes] : formats) data.setData(QString::fromLatin1(format), bytes);
    return DropSnapshot::capture(data);
}

TEST(DropSnapshot, LocalFileUrlsOfBothListsInOrderOnce) {
    // A url that names this very machine counts as local, just like localhost, while any other
    // host is passed over.
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    // Percent escapes become raw bytes, so %E9 gives the single byte E9 although that is not valid
    // UTF-8, and the part after # is cut off. A file url without an absolute path, such as
    // file:relative.jpg, is ignored.
    const struct {
        const char* name;
        QByteArray uriList;
        QByteArray kdeList;
        Paths files;
    } cases[] = {
        {"two, CRLF", "file:///a/x.jpg\r\nfile:///a/y.jpg\r\n", {}, {"/a/x.jpg", "/a/y.jpg"}},
        {"repeat", "file:///a/x.jpg\r\nfile:///a/x.jpg\r\n", {}, {"/a/x.jpg"}},
        {"comments and web", "# dragged\r\nhttps://h/z.jpg\r\nfile:///a/x.jpg\r\n\r\n", {}, {"/a/x.jpg"}},
        {"hosts", "file://localhost/a/l.jpg\r\nfile://" + host + "/a/h.jpg\r\nfile://otherhost/a/x.jpg\r\n", {},
         {"/a/l.jpg", "/a/h.jpg"}},
        {"bare LF, one slash, upper scheme", "file:/a/one.jpg\nFILE:///a/up.jpg", {}, {"/a/one.jpg", "/a/up.jpg"}},
        {"percent bytes", "file:///a/caf%E9%20b.jpg#frag\r\n", {}, {"/a/caf\xE9 b.jpg"}},
        {"KDE only", {}, "file:///k/a.jpg\r\n", {"/k/a.jpg"}},
        {"both lists", "file:///a/x.jpg\r\n", "file:///a/x.jpg\r\nfile:///k/b.jpg\r\n", {"/a/x.jpg", "/k/b.jpg"}},
        {"nothing local", "https://h/z.jpg\r\nfile:relative.jpg\r\nfile://otherhost/a.jpg\r\n", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // A null array means the format is not offered at all, which differs from offering an
        // empty list.
        if (!c.uriList.isNull()) data.setData("text/uri-list", c.uriList);
        if (!c.kdeList.isNull()) data.setData("application/x-kde4-urilist", c.kdeList);
        const DropSnapshot snapshot = DropSnapshot::capture(data);
        EXPECT_EQ(snapshot.fileURLs, c.files);  // listed, though none of these files exists
        EXPECT_TRUE(snapshot.providers.empty());
    }
}

TEST(DropSnapshot, DataOnlyWhenNoLocalFileCame) {
    // A web link is no local file, so it does not stand in the way of the picture data.
    const DropSnapshot picture = captureOf({{"text/uri-list", "https://h/z.png\r\n"}, {"image/png", "\x89PNG"}});
    EXPECT_TRUE(picture.fileURLs.empty());
    ASSERT_EQ(picture.providers.size(), 1u);
    EXPECT_EQ(picture.providers[0].registeredTypeIdentifiers(), QStringList{"image/png"});
    EXPECT_EQ(picture.providers[0].representationConformingTo("image/*")->bytes, "\x89PNG");

    const DropSnapshot file = captureOf({{"text/uri-list", "file:///a/x.png\r\n"}, {"image/png", "\x89PNG"}});
    EXPECT_EQ(file.fileURLs, Paths{"/a/x.png"});
    EXPECT_TRUE(file.providers.empty());

    // One format of each family, the first listed.
    const DropSnapshot mixed = captureOf({{"text/plain", "t"},
                                          {"image/png", "p"},
                                          {"image/jpeg", "j"},
                                          {"audio/mpeg", "a"},
                                          {"video/quicktime", "q"},
                                          {"video/mp4", "m"}});
    ASSERT_EQ(mixed.providers.size(), 1u);
    const QStringList types = mixed.providers[0].registeredTypeIdentifiers();
    // Of six formats three remain: image/jpeg and video/mp4 come second in their families, and
    // text/plain belongs to none.
    EXPECT_EQ(types.size(), 3);
    for (const char* t : {"image/png", "audio/mpeg", "video/quicktime"}) EXPECT_TRUE(types.contains(t)) << t;

    EXPECT_TRUE(captureOf({}).isEmpty());
    // A file url counts only inside a url list, not in plain text.
    EXPECT_TRUE(captureOf({{"text/plain", "file:///a/x.jpg"}}).isEmpty());
}

}  // namespace
}  // namespace corvinelle::intake::DropImport

/*
 * Follows a drop from snapshot to the paths it yields in the import folder: dropped files and
 * folders are copied there, and dragged data is written under a generated name. The smaller rules
 * on that way are tested alone: the extension chosen for picture data, the recognition of movies
 * and audio by type name, and the removal of poster pictures that come with videos. Tests that
 * resolve drops share a fixture, which empties the import folder and points TMPDIR at a private
 * folder that must be empty again at the end.
 */
#include "app/intake/DropResolver.h"

#include "app/intake/ImportCopies.h"
#include "app/intake/MediaKind.h"
#include "app/intake/MediaTypes.h"
#include "tests/app/intake/ImportFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <regex>

namespace corvinelle::intake::DropImport {
namespace {

using namespace testing;
using Paths = std::vector<fs::path>;

QByteArray bytesOf(const fs::path& file) {
    const std::string text = readFile(file);
    // The size is passed because media bytes contain zeros, at which a QByteArray built from the
    // bare pointer would end.
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Goes through capture() as a real drop does. The QMimeData is gone once this returns, so the
// snapshot must hold the bytes itself.
DropSnapshot dataDrop(const char* type, const QByteArray& bytes) {
    QMimeData data;
    data.setData(QString::fromLatin1(type), bytes);
    return DropSnapshot::capture(data);
}

// Fills the list directly, because capture() would already remove the repeated path that the test
// needs to hand to resolveDrop().
DropSnapshot fileDrop(const Paths& files) {
    DropSnapshot snapshot;
    snapshot.fileURLs = files;
    return snapshot;
}

// The whole file name must match, with upper-case hex digits and no suffix such as -2 before the
// extension.
bool isDropName(const fs::path& path, const char* ext) {
    return std::regex_match(path.filename().string(),
                            std::regex(std::string("drop-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.") + ext));
}

class DropResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)contentTypeForExtension("jpg");  // the MIME database loads once, before any worker
        // Starting empty keeps the expected names and the count of imported files independent of
        // earlier tests.
        clearImports();
        MediaKind::clearKindCache();
        tmp_ = scratchDir("drop_tmpdir");
        tmpdir_.emplace("TMPDIR", tmp_.string());
    }
    void TearDown() override {
        // Checked after every test of the fixture, so it also covers drops that yield nothing.
        EXPECT_TRUE(fs::is_empty(tmp_)) << "a private temporary folder was left behind";
        tmpdir_.reset();
    }
    fs::path tmp_;
    // Optional so that it can be set once the folder is known and destroyed in TearDown() rather
    // than with the fixture.
    std::optional<ScopedEnv> tmpdir_;
};

TEST_F(DropResolverTest, DroppedFilesBecomeCopiesInOrder) {
    const fs::path d = scratchDir("drop_files");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(d / name, name);
    fs::create_directories(d / "Holiday");
    writeFile(d / "Holiday/x.jpg", "x");
    const fs::path imports = importsDir();
    // The result follows the order of the drop. The missing file and the second c.jpg leave no
    // entry, and the folder counts as one entry with its contents copied along.
    EXPECT_EQ(resolveDrop(fileDrop({d / "c.jpg", d / "a.jpg", d / "gone.jpg", d / "c.jpg", d / "b.jpg", d / "Holiday"})),
              (Paths{imports / "c.jpg", imports / "a.jpg", imports / "b.jpg", imports / "Holiday"}));
    EXPECT_EQ(readFile(imports / "Holiday/x.jpg"), "x");
    EXPECT_TRUE(resolveDrop(DropSnapshot{}).empty());
}

TEST_F(DropResolverTest, DraggedDataIsWrittenIntoTheImportFolder) {
    const fs::path d = scratchDir("drop_data");
    testsupport::writePngImage(d / "p.png");
    const auto png = resolveDrop(dataDrop("image/png", bytesOf(d / "p.png")));
    ASSERT_EQ(png.size(), 1u);
    EXPECT_EQ(png[0].parent_path(), importsDir());
    EXPECT_TRUE(isDropName(png[0], "png")) << png[0];
    EXPECT_EQ(bytesOf(png[0]), bytesOf(d / "p.png"));

    testsupport::VideoClipSpec clip;
    clip.frameCount = 3;
    testsupport::writeVideoClip(d / "clip.mp4", clip);
    const auto movie = resolveDrop(dataDrop("video/mp4", bytesOf(d / "clip.mp4")));
    ASSERT_EQ(movie.size(), 1u);
    EXPECT_TRUE(isDropName(movie[0], "mp4")) << movie[0];
    EXPECT_EQ(bytesOf(movie[0]), bytesOf(d / "clip.mp4"));
    EXPECT_EQ(resolveDrop(dataDrop("video/mp4", bytesOf(d / "clip.mp4"))), movie);  // found again by content

    clip.container = "mov";
    testsupport::writeVideoClip(d / "clip.mov", clip);
    const auto quickTime = resolveDrop(dataDrop("video/quicktime", bytesOf(d / "clip.mov")));
    ASSERT_EQ(quickTime.size(), 1u);
    EXPECT_TRUE(isDropName(quickTime[0], "mov")) << quickTime[0];

    // These bytes are no playable song, so audio data is accepted on its offered type alone.
    const auto song = resolveDrop(dataDrop("audio/mpeg", "ID3 not really a song"));
    ASSERT_EQ(song.size(), 1u);
    EXPECT_TRUE(isDropName(song[0], "mp3")) << song[0];

    for (const char* type : {"image/png", "video/mp4", "audio/mpeg"}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(resolveDrop(dataDrop(type, QByteArray(""))).empty());
    }
    // One file each for png, mp4, mov and mp3. The repeated mp4 and the three empty payloads must
    // not have added any.
    EXPECT_EQ(importNames().size(), 4u);
}

// Leading bytes win over the offered type, which decides only when they are not recognised; heic
// is the last resort and empty data gives no extension. Samples with inner zeros state their
// length, since a plain literal ends at its first zero: the BMP sample arrives as three bytes,
// which must be enough.
TEST(DropResolver, DataExtensionByMagicThenOfferedType) {
    const struct {
        QByteArray bytes;
        const char* offered;
        std::optional<std::string> ext;
    } cases[] = {
        {"\xFF\xD8\xFF\xE0", "image/png", "jpg"},
        {"\x89PNG\r\n", "image/jpeg", "png"},
        {"GIF89a", "image/png", "gif"},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/png", "webp"},
        {QByteArray("II*\0\x08", 5), "image/png", "tif"},
        {QByteArray("MM\0*\0", 5), "image/png", "tif"},
        {"BM\x36\0", "image/png", "bmp"},
        {QByteArray("RIFF\x10\0\0\0WAVE", 12), "image/png", "png"},  // RIFF but no WebP: the offered type
        {"????", "image/webp", "webp"},
        {"????", "image/x-unknown", "heic"},
        {"????", "image/svg+xml", "heic"},  // svg is no photo extension
        {"?", "image/png", "png"},
        {QByteArray(""), "image/png", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString() + " " + c.offered);
        EXPECT_EQ(imageDataExtension(c.bytes, c.offered), c.ext);
    }
}

TEST(DropResolver, MovieAndAudioTestsReadTheMimeNames) {
    const auto item = [](const char* type) {
        DropItemProvider p;
        p.add(QString::fromLatin1(type), "x");
        return p;
    };
    // The subtype alone can make a movie, as application/x-quicktime-thing shows, yet audio/mp4
    // must not become one through its mp4.
    const struct {
        const char* type;
        bool movie, audio;
    } cases[] = {
        {"video/mp4", true, false},    {"video/quicktime", true, false}, {"video/x-matroska", true, false},
        {"audio/mp4", false, true},    {"audio/mpeg", false, true},      {"audio/flac", false, true},
        {"image/png", false, false},   {"application/x-quicktime-thing", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(providerHasMovie(item(c.type)), c.movie);
        EXPECT_EQ(providerHasAudio(item(c.type)), c.audio);
    }
}

TEST(DropResolver, VideosReplaceNoMoreGeneratedPostersThanThemselves) {
    MediaKind::clearKindCache();
    // A poster is a picture whose name starts with lower-case drop-, whatever the case of its
    // extension. Posters go only if there are no more of them than videos: one video with two
    // posters changes nothing, two with two leaves just the videos. A song in the list keeps the
    // poster too. None of these paths is created here, so the names must suffice.
    const struct {
        Paths in;
        Paths out;
    } cases[] = {
        {{"/d/v.mp4", "/d/drop-1.jpg", "/d/drop-2.jpg"}, {"/d/v.mp4", "/d/drop-1.jpg", "/d/drop-2.jpg"}},
        {{"/d/drop-1.jpg", "/d/v.mp4", "/d/drop-2.png", "/d/w.mov"}, {"/d/v.mp4", "/d/w.mov"}},
        {{"/d/v.mp4", "/d/drop-1.jpg", "/d/song.mp3"}, {"/d/v.mp4", "/d/drop-1.jpg", "/d/song.mp3"}},
        {{"/d/v.mp4", "/d/DROP-1.jpg"}, {"/d/v.mp4", "/d/DROP-1.jpg"}},
        {{"/d/v.mp4", "/d/drop-1.JPG"}, {"/d/v.mp4"}},
        {{"/d/a.jpg", "/d/drop-1.jpg"}, {"/d/a.jpg", "/d/drop-1.jpg"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(preferVideosOverPosters(c.in), c.out);
    }
}

}  // namespace
}  // namespace corvinelle::intake::DropImport

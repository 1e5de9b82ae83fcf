/*
 * Checks readAudioMetadata against small tone files written on the spot. The fixture gives each
 * test an empty folder, and tone() turns a container type and two sets of tags into a file there.
 * The tests then compare the optional title and album that come back: from several containers,
 * from paths that hold no readable media, and from a relative name shaped like a URL. A missing
 * tag is nullopt, which differs from a blank string.
 */
#include "app/platform/media/AudioMetadata.h"

#include "tests/app/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvinelle::platform::media {
namespace {

namespace fs = std::filesystem;
using testsupport::AudioContainer;
using testsupport::Tags;

// The folder is named after the running test alone, so two tests of this fixture never share
// files.
class AudioMetadataTest : public testing::Test {
protected:
    void SetUp() override {
        // One folder per test, emptied first: tests may run in parallel processes.
        dir_ = fs::path(CORVINELLE_TEST_TMP) / "audio-metadata" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // The tags go in at two levels, the container's own and the audio stream's, because the reader
    // prefers one over the other. Returns the full path of the written file.
    fs::path tone(const std::string& name, AudioContainer container, Tags containerTags, Tags streamTags = {}) {
        testsupport::ToneFile toneFile;
        toneFile.container = container;
        toneFile.containerTags = std::move(containerTags);
        toneFile.streamTags = std::move(streamTags);
        const fs::path path = dir_ / name;
        testsupport::writeToneFile(path, toneFile);
        return path;
    }
    fs::path dir_;
};

using Opt = std::optional<std::string>;

// Whitespace has to survive: " My Song\n" comes back with its leading space and line break, and "
// \n\t " stays a value instead of turning into nullopt.
TEST_F(AudioMetadataTest, ReadsTheFirstTitleAndAlbumUntrimmedFromEachContainer) {
    const struct {
        const char* name;
        AudioContainer container;
        Tags containerTags, streamTags;
        Opt title, album;
    } cases[] = {
        {"a.m4a", AudioContainer::M4a, {{"title", " My Song\n"}, {"album", "Road Trip"}}, {}, " My Song\n",
         "Road Trip"},
        {"blank.m4a", AudioContainer::M4a, {{"title", " \n\t "}, {"album", "Road Trip"}}, {}, " \n\t ", "Road Trip"},
        {"untagged.m4a", AudioContainer::M4a, {}, {}, std::nullopt, std::nullopt},
        // Vorbis comment names are matched ignoring letter case.
        {"upper.flac", AudioContainer::Flac, {{"TITLE", "Cello"}, {"ALBUM", "Suites"}}, {}, "Cello", "Suites"},
        {"mixed.flac", AudioContainer::Flac, {{"Title", "Cello"}}, {}, "Cello", std::nullopt},
        {"utf8.flac", AudioContainer::Flac, {{"TITLE", "Caf\u00e9 \u266b"}}, {}, "Caf\u00e9 \u266b", std::nullopt},
        // Without a container entry the audio stream's is taken...
        {"stream.mka", AudioContainer::Mka, {{"album", "Outer"}}, {{"title", "Inner"}}, "Inner", "Outer"},
        // ...but a container entry wins, even a blank one.
        {"both.mka", AudioContainer::Mka, {{"title", "Outer"}}, {{"title", "Inner"}}, "Outer", std::nullopt},
        {"blank.mka", AudioContainer::Mka, {{"title", "  "}}, {{"title", "Inner"}}, "  ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioMetadata tags = readAudioMetadata(tone(c.name, c.container, c.containerTags, c.streamTags));
        EXPECT_EQ(tags.title, c.title);
        EXPECT_EQ(tags.album, c.album);
    }
}

// A failed read is reported as two empty optionals and not as an exception, so one loop covers bad
// content, an empty file, a pipe, a folder and a missing path.
TEST_F(AudioMetadataTest, FilesThatDoNotOpenHaveNoTags) {
    testsupport::writeBytesFile(dir_ / "text.m4a", "not a media file\n");
    testsupport::writeBytesFile(dir_ / "empty.flac", "");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.m4a").c_str(), 0600), 0);  // opening it would block for ever
    fs::create_directories(dir_ / "folder.m4a");
    // Despite its name, this is the regular file that link.m4a will point to.
    const fs::path link = tone("real.m4a", AudioContainer::M4a, {{"title", "Linked"}});
    fs::create_symlink(link, dir_ / "link.m4a");

    for (const char* name : {"text.m4a", "empty.flac", "pipe.m4a", "folder.m4a", "missing.m4a"}) {
        SCOPED_TRACE(name);
        const AudioMetadata tags = readAudioMetadata(dir_ / name);
        EXPECT_FALSE(tags.title.has_value());
        EXPECT_FALSE(tags.album.has_value());
    }
    // Refusing pipes and folders must not refuse symbolic links: what counts is the file at the
    // far end.
    EXPECT_EQ(readAudioMetadata(dir_ / "link.m4a").title, Opt("Linked"));
}

// A colon before the first slash must not make FFmpeg treat the name as a protocol.
TEST_F(AudioMetadataTest, RelativeNamesThatLookLikeUrlsAreReadAsFiles) {
    // Written through the folder's path, so a slash comes before the colon here. The bare name is
    // used just for reading.
    tone("http:song.m4a", AudioContainer::M4a, {{"title", "Local"}});
    const fs::path previous = fs::current_path();
    // The name has to be relative for the colon to come first, hence the change of directory. It
    // is process-wide state, so it is put back before the result is checked.
    fs::current_path(dir_);
    const AudioMetadata tags = readAudioMetadata("http:song.m4a");
    fs::current_path(previous);
    EXPECT_EQ(tags.title, Opt("Local"));
}

}  // namespace
}  // namespace corvinelle::platform::media

/*
 * Checks probe(), which describes a media file's streams, length and tags, and hasVideoTrack(),
 * which decides whether a file counts as a movie. Each test writes its files into a scratch
 * folder, probes them from the header level or in full, and compares the result. hasVideoTrack()
 * takes either a finished probe result or a path, and several tests ask both ways to hold them to
 * the same answer. Paths that can't be probed give an empty result and not an exception.
 */
#include "app/platform/media/MediaProbe.h"

#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

namespace corvinelle::platform::media {
namespace {

namespace fs = std::filesystem;
using testsupport::VideoClipSpec;

// Empties the folder before handing it out, so each test has to pass a name of its own.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "platform_media" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Returns a pointer into the given result, valid as long as that lives, or null if there is no
// video stream. Cover art and stills count here too.
const StreamInfo* firstVideo(const ProbeInfo& info) {
    for (const auto& s : info.streams)
        if (s.kind == StreamKind::Video) return &s;
    return nullptr;
}

TEST(MediaProbe, ReadsLengthSizeAndClockwiseRotationOfAClip) {
    const fs::path dir = scratch("rotation");
    // Angles come back as clockwise degrees without a sign, so -90 is reported as 270. A quarter
    // turn swaps the displayed sides, 64x48 becoming 48x64, while a half turn keeps them.
    const struct {
        double matrixDegrees;  // as given to av_display_rotation_set
        int clockwise, displayWidth, displayHeight;
    } cases[] = {{0, 0, 64, 48},
                 {90, 90, 48, 64},  // a phone's portrait clip
                 {-90, 270, 48, 64},
                 {180, 180, 64, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.matrixDegrees);
        const fs::path clip = dir / ("clip" + std::to_string(int(c.matrixDegrees)) + ".mp4");
        VideoClipSpec spec;
        spec.displayRotationDegrees = c.matrixDegrees;
        testsupport::writeVideoClip(clip, spec);

        // The header alone gives the streams, their rotation and the length.
        const auto quick = probe(clip, Depth::Streams);
        ASSERT_TRUE(quick);
        EXPECT_NEAR(quick->durationSecs, 1.0, 0.04);
        ASSERT_EQ(quick->streams.size(), 1u);
        EXPECT_EQ(quick->streams[0].kind, StreamKind::Video);
        EXPECT_EQ(quick->streams[0].rotationDegrees, c.clockwise);
        EXPECT_TRUE(hasVideoTrack(*quick));

        const auto full = probe(clip, Depth::Full);
        ASSERT_TRUE(full);
        EXPECT_NEAR(full->durationSecs, 1.0, 0.04);
        ASSERT_EQ(full->streams.size(), 1u);
        const StreamInfo& v = full->streams[0];
        // The coded size stays as stored whatever the rotation; the display size alone takes the
        // turn into account.
        EXPECT_EQ(v.codedWidth, 64);
        EXPECT_EQ(v.codedHeight, 48);
        EXPECT_EQ(v.rotationDegrees, c.clockwise);
        EXPECT_EQ(v.displayWidth, c.displayWidth);
        EXPECT_EQ(v.displayHeight, c.displayHeight);
        EXPECT_FALSE(v.attachedPicture);
    }
}

TEST(MediaProbe, ReadsContainerTagsAndFindsStreamsOfHeaderlessFormats) {
    const fs::path dir = scratch("tags_ts");
    VideoClipSpec tagged;
    tagged.container = "mov";
    tagged.tags = {{"title", "Beach Day"}, {"comment", "fixture"}};
    testsupport::writeVideoClip(dir / "tagged.mov", tagged);
    const auto info = probe(dir / "tagged.mov", Depth::Streams);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tags.at("title"), "Beach Day");
    EXPECT_EQ(info->tags.at("comment"), "fixture");

    // Program and transport streams have no header listing their streams: they come from
    // packets (a program stream shows none at all until packets are read).
    for (const char* muxer : {"mpeg", "mpegts"}) {
        SCOPED_TRACE(muxer);
        VideoClipSpec broadcast;
        broadcast.container = muxer;
        // The name has no extension, so the format must be recognised from the content.
        const fs::path file = dir / (std::string("broadcast-") + muxer);
        testsupport::writeVideoClip(file, broadcast);
        const auto info = probe(file, Depth::Streams);
        ASSERT_TRUE(info);
        EXPECT_NE(info->demuxer.find(muxer), std::string::npos) << info->demuxer;
        EXPECT_TRUE(firstVideo(*info));
        EXPECT_TRUE(hasVideoTrack(file));
    }
}

// Each of these holds a stream that libavformat calls video.
TEST(MediaProbe, StillsAnimationsTextAndCoverArtAreNotMovies) {
    // The names mislead on purpose: a PNG is called .bin and one song has no extension, so the
    // answer can't come from the file name.
    const fs::path dir = scratch("stills");
    {
        std::ofstream text(dir / "notes.txt");  // long enough for the text-art reader to claim
        for (int i = 0; i < 50; ++i) text << "line " << i << " of a plain text note\n";
    }
    testsupport::writeJpegImage(dir / "photo.jpg");
    testsupport::writePngImage(dir / "picture.bin");
    testsupport::writeAnimatedGif(dir / "anim.gif");
    testsupport::writeAudioWithCover(dir / "song.m4a");
    testsupport::writeAudioWithCover(dir / "song-without-extension");
    for (const char* name : {"photo.jpg", "picture.bin", "anim.gif", "notes.txt", "song.m4a",
                             "song-without-extension"}) {
        SCOPED_TRACE(name);
        const auto info = probe(dir / name, Depth::Streams);
        ASSERT_TRUE(info);
        // Makes sure a video stream was found at all. Without this, the checks below could pass
        // simply because the probe saw nothing.
        EXPECT_TRUE(firstVideo(*info));
        EXPECT_FALSE(hasVideoTrack(*info)) << info->demuxer;
        EXPECT_FALSE(hasVideoTrack(dir / name));
    }

    const auto song = probe(dir / "song.m4a", Depth::Full);
    ASSERT_TRUE(song);
    // The cover is a second stream of kind video, told apart from a real track by attachedPicture
    // alone. The length is that of the sound.
    ASSERT_EQ(song->streams.size(), 2u);
    EXPECT_EQ(song->streams[0].kind, StreamKind::Audio);
    EXPECT_FALSE(song->streams[0].attachedPicture);
    EXPECT_EQ(song->streams[1].kind, StreamKind::Video);
    EXPECT_TRUE(song->streams[1].attachedPicture);
    EXPECT_NEAR(song->durationSecs, 0.2, 0.05);
}

TEST(MediaProbe, NonMediaMissingPathsAndFoldersGiveNone) {
    const fs::path dir = scratch("none");
    std::ofstream(dir / "notes.pdf") << "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";
    // The temporary stream creates the file and closes it at once, leaving it with zero bytes.
    std::ofstream(dir / "empty.mp4");
    for (const fs::path& p : {dir / "notes.pdf", dir / "empty.mp4", dir / "missing.mp4", dir}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(probe(p, Depth::Full));
        EXPECT_FALSE(hasVideoTrack(p));
    }
}

TEST(MediaProbe, FollowsLinksButNeverOpensAPipe) {
    const fs::path dir = scratch("pipe");
    testsupport::writeVideoClip(dir / "clip.mp4");
    fs::create_symlink(dir / "clip.mp4", dir / "link");
    EXPECT_TRUE(hasVideoTrack(dir / "link"));

    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The link itself is no pipe, so a check that looks at the link and not at its target would go
    // on to open the pipe.
    fs::create_symlink(fifo, dir / "fifo-link");
    // Opening a pipe that has no writer waits without end, so the probing runs on another thread
    // and the test can give up on it.
    auto result = std::async(std::launch::async, [&] {
        return !probe(fifo, Depth::Streams) && !hasVideoTrack(dir / "fifo-link");
    });
    // The blocked thread has to be freed even on failure, because get() and the future's
    // destructor both wait for it. With O_NONBLOCK this open can't hang either: it fails at once
    // if no reader is there.
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the blocked reader go (a writer's open and close ends its wait) before failing.
        const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) close(w);
        ADD_FAILURE() << "probing a FIFO blocked";
    }
    EXPECT_TRUE(result.get());
}

}  // namespace
}  // namespace corvinelle::platform::media

/*
 * Writes small clips whose pictures carry their own frame number as a bar code, asks the reader
 * for pictures by time and reads the number back, so a wrong frame shows up as a wrong or missing
 * code. The reader's counters tell how a picture was reached: by decoding on, by seeking, or by
 * reusing the last image. Colours are checked against a formula worked out here, and turns also
 * against the probe and, where installed, the ffmpeg program. Each test works in a scratch
 * directory of its own name.
 */
#include "app/platform/media/VideoFrameReader.h"

#include "app/platform/media/MediaError.h"
#include "app/platform/media/MediaProbe.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvinelle::platform::media {
namespace {

namespace fs = std::filesystem;
using testsupport::BarCodeClipSpec;
using testsupport::readBarCode;
using testsupport::StoredTurn;

// Deletes what an earlier run left under this name, so a stale clip cannot satisfy a test. A
// second call with the same name would also wipe files still in use, hence one name per test.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "platform_media_reader" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs a program and returns its exit status. posix_spawn rather than QProcess: ThreadSanitizer
// does not survive a fork of a process that runs decoder threads.
int run(const std::vector<std::string>& args) {
    // The pointers refer into args, which outlives the call, and the list must end in a null.
    // argv[0] has to be a path, because posix_spawn does not search PATH.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A program killed by a signal has no exit status and gives -1, so it cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An empty optional equals no frame number, so a picture without a readable code fails the
// comparisons below.
std::optional<int> codeAt(VideoFrameReader& reader, double secs, int maxDimension = 256) {
    return readBarCode(reader.frameAt(secs, maxDimension));
}

TEST(VideoFrameReader, AnswersTheFrameOnScreenAndDecodesForwardOnly) {
    const fs::path clip = scratch("forward") / "clip.mp4";
    testsupport::writeBarCodeClip(clip, {});  // 3 s at 30 fps, one key frame, B-frames
    VideoFrameReader reader(clip);

    // Frame k shows from k/30 up to just before (k+1)/30; outside the clip, the nearest end.
    const struct { double secs; int frame; } cases[] = {
        {-1.0, 0}, {0.0, 0}, {1.0 / 30, 1}, {0.999, 29}, {1.5, 45},
        {2.97, 89}, {2.99, 89}, {3.0, 89}, {60.0, 89}};
    // Time times 30, rounded down, gives the frame: 0.999 s is 29.97, so 29 still shows, and 2.99
    // s is 89.7, so 89. From 3.0 s on the last frame stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        EXPECT_EQ(codeAt(reader, c.secs), c.frame);
    }

    // In increasing time every frame is decoded once and nothing seeks, also after a rewind.
    VideoFrameReader sequential(clip);
    // Each frame is asked for at its start and again half a period later, 180 requests for 90
    // frames. The counters below stay at 90 only if the second request reuses the first one's
    // image.
    for (int k = 0; k < 90; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(codeAt(sequential, k / 30.0), k);
        ASSERT_EQ(codeAt(sequential, (k + 0.5) / 30.0), k);  // same frame: no decode
    }
    EXPECT_EQ(sequential.stats().framesDecoded, 90);
    EXPECT_EQ(sequential.stats().framesConverted, 90);
    EXPECT_EQ(sequential.stats().seeks, 0);

    EXPECT_EQ(codeAt(sequential, 0.5), 15);  // back: one seek to the key frame, then forward
    EXPECT_EQ(sequential.stats().seeks, 1);
    // 107 in total: the 90 of the forward pass, then 17 after the seek, since the clip's one key
    // frame is frame 0.
    EXPECT_EQ(sequential.stats().framesDecoded, 90 + 16 + 1);  // 0..15 and the one after

    // The same frame at the same size comes back as the same image, unconverted.
    const QImage once = sequential.frameAt(0.51, 256);
    // 0.51 s and 0.52 s are 15.3 and 15.6 frames in, so both still show frame 15. An equal
    // cacheKey means the two QImages share the same pixel data, not merely equal pixels.
    EXPECT_EQ(sequential.frameAt(0.52, 256).cacheKey(), once.cacheKey());
    // 90 from the forward pass and one for frame 15 at 0.5 s. The later requests add none because
    // they ask for the same frame with the same bound, 256, which is also codeAt's default.
    EXPECT_EQ(sequential.stats().framesConverted, 91);
}

TEST(VideoFrameReader, SeeksOverKeyFramesAndBackBeforeReorderedOnes) {
    const fs::path dir = scratch("keys");
    for (const char* container : {"mp4", "mpegts", "matroska"}) {
        SCOPED_TRACE(container);
        const fs::path clip = dir / container;
        BarCodeClipSpec spec;
        spec.frameCount = 120;
        spec.keyFrameInterval = 10;
        spec.container = container;
        testsupport::writeBarCodeClip(clip, spec);
        VideoFrameReader reader(clip);

        EXPECT_EQ(codeAt(reader, 5 / 30.0), 5);
        const auto before = reader.stats();
        EXPECT_EQ(codeAt(reader, 75 / 30.0), 75);  // over six key frames
        EXPECT_GE(reader.stats().seeks, before.seeks + 1);
        // Decoding straight on from frame 5 would take about 70 frames. The bound of 30 rules that
        // out, yet leaves room to start from a key frame somewhat before the target.
        EXPECT_LE(reader.stats().framesDecoded - before.framesDecoded, 30);

        const auto near = reader.stats();
        EXPECT_EQ(codeAt(reader, 78 / 30.0), 78);  // no key frame in between: forward
        EXPECT_EQ(reader.stats().seeks, near.seeks);
        // Exactly 76, 77 and 78: a frame decoded ahead is counted at both ends, so it drops out of
        // the difference.
        EXPECT_EQ(reader.stats().framesDecoded, near.framesDecoded + 3);

        // Backwards, frame by frame. A key frame is decoded before the frames shown just
        // ahead of it (B-frames), so a seek by decode time alone lands one picture too late.
        for (int k = 35; k >= 0; --k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(codeAt(reader, k / 30.0), k);
        }
    }
}

TEST(VideoFrameReader, TurnsFramesUprightAsTheProbeAndTheCommandLineToolDo) {
    const fs::path dir = scratch("upright");
    // Each row pairs the way the picture is stored with the display matrix that undoes it. The
    // probe reports the turn from 0 up to 360, so -90 becomes 270. The mirrored row also gives 180
    // there, although a half turn alone would not undo a left-right mirror: the reader needs the
    // matrix itself, not just the probe's angle.
    const struct {
        const char* name;
        StoredTurn stored;
        double matrixDegrees;
        bool mirrored;
        int probeClockwise;
    } cases[] = {
        {"upright", StoredTurn::Upright, 0, false, 0},
        {"cli-rotate-90", StoredTurn::TurnedClockwise, -90, false, 270},
        {"phone-portrait", StoredTurn::TurnedCounterClockwise, 90, false, 90},
        {"half-turn", StoredTurn::HalfTurn, 180, false, 180},
        {"mirrored", StoredTurn::MirroredLeftRight, 0, true, 180},
    };
    // Empty when ffmpeg is not installed. The comparison with the tool is then left out, while the
    // checks of reader and probe still run.
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path clip = dir / (std::string(c.name) + ".mp4");
        BarCodeClipSpec spec;
        spec.frameCount = 40;
        spec.stored = c.stored;
        spec.displayRotationDegrees = c.matrixDegrees;
        spec.displayMirrorLeftRight = c.mirrored;
        testsupport::writeBarCodeClip(clip, spec);

        const auto info = probe(clip, Depth::Streams);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->streams.at(0).rotationDegrees, c.probeClockwise);

        VideoFrameReader reader(clip);
        for (int k : {0, 37}) {
            // The bound of 2048 is far above the clip's size, so no scaling hides a mistake. A
            // quarter turn left undone would give 48 by 64 instead of 64 by 48.
            const QImage frame = reader.frameAt(k / 30.0, 2048);
            EXPECT_EQ(frame.size(), QSize(64, 48));
            EXPECT_EQ(frame.width(), info->streams.at(0).displayWidth);
            EXPECT_EQ(readBarCode(frame), k);
        }
        EXPECT_EQ(readBarCode(reader.frameAt(37 / 30.0, 32)), 37);  // turned after scaling
        // Kept in the scratch directory for looking at; whether the save worked is not checked.
        reader.frameAt(37 / 30.0, 2048).save(QString::fromStdString((dir / c.name).string()) + "-reader.png");

        // The command-line tool turns frames upright by the same matrix (it ignores mirrors).
        if (ffmpeg.isEmpty() || c.mirrored || c.probeClockwise == 0) continue;
        const fs::path png = dir / (std::string(c.name) + ".png");
        // The backslash keeps the comma inside eq(), where a bare one would start the next filter.
        // The tool counts frames from 0 as the bar codes do, so n equal to 37 picks code 37.
        ASSERT_EQ(run({ffmpeg.toStdString(), "-v", "error", "-y", "-i", clip.string(), "-vf",
                       "select=eq(n\\,37)", "-frames:v", "1", png.string()}),
                  0);
        const QImage extracted(QString::fromStdString(png.string()));
        EXPECT_EQ(extracted.size(), QSize(64, 48));
        EXPECT_EQ(readBarCode(extracted), 37);
    }
}

TEST(VideoFrameReader, ScalesDownOnlyKeepingTheUprightAspect) {
    const fs::path dir = scratch("sizes");
    BarCodeClipSpec wide;
    wide.width = 320;
    wide.height = 180;
    wide.frameCount = 3;
    testsupport::writeBarCodeClip(dir / "wide.mp4", wide);
    BarCodeClipSpec stretched;  // pixels twice as wide as tall
    stretched.frameCount = 3;
    stretched.sampleAspectNum = 2;
    testsupport::writeBarCodeClip(dir / "stretched.mp4", stretched);
    BarCodeClipSpec portrait;
    portrait.width = 320;
    portrait.height = 180;
    portrait.frameCount = 3;
    portrait.stored = StoredTurn::TurnedCounterClockwise;
    portrait.displayRotationDegrees = 90;
    testsupport::writeBarCodeClip(dir / "portrait.mp4", portrait);

    // The longer upright side is brought down to the bound and the other follows, rounded: 180 *
    // 100 / 320 is 56.25, so 56, and at 180 it is 101.25, so 101. Neither side falls below 1, even
    // for a bound of 0. Pixels twice as wide make 64 by 48 show as 128 by 48, and a bound above
    // the size never enlarges.
    const struct { const char* file; int maxDimension; QSize size; } cases[] = {
        {"wide.mp4", 100, {100, 56}},       {"wide.mp4", 2048, {320, 180}},
        {"wide.mp4", 180, {180, 101}},      {"wide.mp4", 1, {1, 1}},
        {"wide.mp4", 0, {1, 1}},            {"stretched.mp4", 2048, {128, 48}},
        {"stretched.mp4", 64, {64, 24}},    {"portrait.mp4", 100, {100, 56}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at " << c.maxDimension);
        VideoFrameReader reader(dir / c.file);
        const QImage frame = reader.frameAt(2 / 30.0, c.maxDimension);
        EXPECT_EQ(frame.size(), c.size);
        EXPECT_EQ(frame.format(), QImage::Format_ARGB32_Premultiplied);
        // The 1 by 1 pictures have no room for the bars, so those rows check size and format
        // alone.
        if (c.size.width() >= 32) {
            EXPECT_EQ(readBarCode(frame), 2);
        }
    }
}

// 8-bit Y'CbCr to R'G'B' by the matrix's Kr and Kb, in the limited or the full range.
QRgb expectedRgb(int y, int cb, int cr, double kr, double kb, bool full) {
    // In the limited range luma runs from 16 to 235, 219 steps, and chroma spans 224 steps around
    // 128. Y 235 with both chroma values at 128 gives luma 1 and no colour difference, so white,
    // 255 in each channel.
    const double luma = full ? y / 255.0 : (y - 16) / 219.0;
    const double pb = (cb - 128) / (full ? 255.0 : 224.0);
    const double pr = (cr - 128) / (full ? 255.0 : 224.0);
    const double r = luma + 2 * (1 - kr) * pr;
    const double b = luma + 2 * (1 - kb) * pb;
    // Solved from luma = kr*r + kg*g + kb*b, where the three weights add up to 1. Red and blue
    // must go in unclamped; limiting them first would shift green.
    const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
    const auto level = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return qRgb(level(r), level(g), level(b));
}

TEST(VideoFrameReader, ConvertsColoursByTheFramesMatrixAndRange) {
    using testsupport::ColourMatrix;
    const fs::path dir = scratch("colour");
    constexpr double kr601 = 0.299, kb601 = 0.114, kr709 = 0.2126, kb709 = 0.0722;
    // The two untagged rows differ only in picture size, which has to decide the matrix. The
    // tagged rows use sizes that would suggest the other matrix, so they pass only if the tag wins
    // over the size.
    const struct {
        const char* name;
        int width, height;
        ColourMatrix matrix;
        bool fullRange;
        double kr, kb;
    } cases[] = {
        {"untagged HD is BT.709", 1280, 720, ColourMatrix::Untagged, false, kr709, kb709},
        {"untagged SD is BT.601", 640, 360, ColourMatrix::Untagged, false, kr601, kb601},
        {"tagged BT.709", 640, 360, ColourMatrix::Bt709, false, kr709, kb709},
        {"tagged BT.601 in HD", 1280, 720, ColourMatrix::Bt601, false, kr601, kb601},
        {"full range", 640, 360, ColourMatrix::Bt709, true, kr709, kb709},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ColourClipSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.matrix = c.matrix;
        spec.fullRange = c.fullRange;
        // Each pass overwrites the same file; the reader lives inside the loop body, so it is gone
        // before the next clip is written.
        const fs::path clip = dir / "colour.mp4";
        testsupport::writeColourClip(clip, spec);
        VideoFrameReader reader(clip);
        const QImage frame = reader.frameAt(0.0, 4096);
        const QRgb got = frame.pixel(frame.width() / 2, frame.height() / 2);
        const QRgb want = expectedRgb(spec.y, spec.cb, spec.cr, c.kr, c.kb, c.fullRange);
        // Four levels leave room for rounding on the way from the stored values to RGB.
        EXPECT_NEAR(qRed(got), qRed(want), 4);
        EXPECT_NEAR(qGreen(got), qGreen(want), 4);
        EXPECT_NEAR(qBlue(got), qBlue(want), 4);
        EXPECT_EQ(qAlpha(got), 255);
    }
}

TEST(VideoFrameReader, RefusesWhatHoldsNoMovieAndEndsACutFileAtItsLastFrame) {
    const fs::path dir = scratch("failures");
    testsupport::writeBytesFile(dir / "notes.mp4", "not a movie at all\n");
    testsupport::writeAudioWithCover(dir / "song.m4a");
    testsupport::writeJpegImage(dir / "photo.jpg");
    // The refusal has to come from the constructor, so no reader exists for such a file. Neither
    // the extension nor a picture stream is enough: the song carries cover art and the photo is a
    // still.
    for (const char* name : {"missing.mp4", "notes.mp4", "song.m4a", "photo.jpg", ""}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(VideoFrameReader(dir / name), MediaError);
    }

    const fs::path cut = dir / "cut.mp4";
    testsupport::writeBarCodeClip(cut, {});
    testsupport::cutMediaDataInHalf(cut);
    VideoFrameReader reader(cut);
    // A file cut short still opens, and frames before the cut come back as usual: 0.2 s is frame
    // 6.
    EXPECT_EQ(codeAt(reader, 0.2), 6);
    const auto last = codeAt(reader, 2.9);  // past the cut: the last frame that survived
    ASSERT_TRUE(last);
    EXPECT_GT(*last, 6);
    // 2.9 s would be frame 87 in the whole clip. Where exactly the data ends depends on the
    // encoding, so only a range is asked for.
    EXPECT_LT(*last, 89);
    // Having run into the end must not stick: an earlier time still gives its own frame.
    EXPECT_EQ(codeAt(reader, 0.5), 15);
}

}  // namespace
}  // namespace corvinelle::platform::media

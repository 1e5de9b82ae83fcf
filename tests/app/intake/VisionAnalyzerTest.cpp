/*
 * Checks photo analysis from its formulas up to its effect in the engine. Boxes, eye openness and
 * sharpness are tested on small inputs with known results, then analyze runs on a photo with one
 * face, on turned and mirrored copies of it and on a plain grey picture. analyzeAll turns a list
 * of clips into compact JSON, which must be the same text that single calls produce, and the
 * engine then moves a clip's focus to the face found. Analysis goes through a PhotoVision object,
 * mostly the shared one; one test makes its own in order to name a missing landmark model.
 */
#include "app/intake/VisionAnalyzer.h"

#include "app/bridge/CorvinelleBridge.h"
#include "app/bridge/JsonRead.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace corvinelle::intake {
namespace {

namespace fs = std::filesystem;
using imaging::PointD;
using imaging::RectD;
using platform::vision::FaceObservation;

const fs::path kFace = fs::path(CORVINELLE_SOURCE_DIR) / "tests/app/intake/fixtures/face.jpg";

// Per process: ctest runs each test in its own process, in parallel, and several share
// the grey photo's folder.
fs::path scratch(const std::string& name) {
    const fs::path dir =
        fs::path(CORVINELLE_TEST_TMP) / ("intake_vision-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A uniformly grey 4000 by 3000 PNG, written once per run.
const fs::path& greyPhoto() {
    // The static makes the lambda run on the first call only. That matters beyond speed: scratch
    // empties its folder, so running it again would delete the photo that an earlier caller still
    // uses.
    static const fs::path path = [] {
        const fs::path p = scratch("grey") / "grey.png";
        cv::imwrite(p.string(), cv::Mat(3000, 4000, CV_8UC3, cv::Scalar(128, 128, 128)));
        return p;
    }();
    return path;
}

// The fixture stored so that the tag shows it upright: the stored picture is the upright one
// put through the inverse of what the tag does for display.
cv::Mat storedForTag(const cv::Mat& upright, int tag) {
    cv::Mat out;
    // The mirrors and the half turn undo themselves, so tags 2 to 5 and 7 use the very operation
    // that display uses. Only the quarter turns need the opposite: tag 6 is shown turned
    // clockwise, so its pixels are stored turned counterclockwise, and tag 8 the other way round.
    switch (tag) {
        case 2: cv::flip(upright, out, 1); break;
        case 3: cv::rotate(upright, out, cv::ROTATE_180); break;
        case 4: cv::flip(upright, out, 0); break;
        case 5: cv::transpose(upright, out); break;
        case 6: cv::rotate(upright, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        case 7: {  // the anti-diagonal mirror is its own inverse
            cv::Mat t;
            cv::transpose(upright, t);
            // A transpose mirrors about the main diagonal; the half turn after it makes that the
            // other diagonal.
            cv::rotate(t, out, cv::ROTATE_180);
            break;
        }
        case 8: cv::rotate(upright, out, cv::ROTATE_90_CLOCKWISE); break;
        // Assigning a cv::Mat shares its pixels, so the clone keeps the result independent of the
        // caller's picture.
        default: out = upright.clone(); break;
    }
    return out;
}

void writeTaggedJpeg(const fs::path& path, const cv::Mat& pixels, int tag) {
    // A fatal assertion leaves only the function it stands in, and needs that function to return
    // void.
    ASSERT_TRUE(cv::imwrite(path.string(), pixels, {cv::IMWRITE_JPEG_QUALITY, 95}));
    // Tag 0 means that no orientation is written, leaving the JPEG as OpenCV saved it.
    if (tag == 0) return;
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    // Setting the Exif data replaces the whole set, so the existing entries are read and copied
    // first and the tag is added to them.
    Exiv2::ExifData exif = image->exifData();
    // The type of the assigned value picks the type that Exiv2 stores, and Exif defines
    // orientation as an unsigned 16-bit number.
    exif["Exif.Image.Orientation"] = std::uint16_t(tag);
    image->setExifData(exif);
    image->writeMetadata();
}

// The lowest and highest points differ by exactly the span. The other two lie at or between those
// heights, so they cannot change it, and the horizontal positions play no part.
std::vector<PointD> eyeWithSpan(double span) {
    return {{0.3, 0.60}, {0.35, 0.60 + span}, {0.4, 0.60 + span / 2}, {0.45, 0.60}};
}

FaceObservation faceWithSpans(double left, double right) {
    FaceObservation f;
    f.leftEye = eyeWithSpan(left);
    f.rightEye = eyeWithSpan(right);
    return f;
}

TEST(VisionAnalyzer, BoxesTurnToATopLeftOriginAsFloatsWrittenShortest) {
    // The input is measured from the bottom, so the distance of the box from the top is 1 - 0.2 -
    // 0.4 = 0.4. The exact comparisons with float literals also show that nothing is lost beyond
    // the rounding to float.
    const VisionAnalyzer::DetectionBox box = VisionAnalyzer::boxFrom({0.1, 0.2, 0.3, 0.4}, 0.9);
    EXPECT_EQ(box.x, 0.1f);
    EXPECT_EQ(box.y, 0.4f);
    EXPECT_EQ(box.width, 0.3f);
    EXPECT_EQ(box.height, 0.4f);
    EXPECT_EQ(box.confidence, 0.9f);

    VisionAnalyzer::DetectionEntry entry;
    entry.assetId = "7f0c1f64-9a7e-4c4e-8d3b-2b1f5a6c0d11";
    entry.faces = {box};
    entry.eyeOpenScore = 0.6f;
    entry.sharpness = 1040400.0f;
    const std::string text = bridge::encodeCompact(VisionAnalyzer::toJson(entry));
    // A float simply widened to double would be written as 0.4000000059604645; the text must hold
    // the shortest digits that still give the same float. The closing brace in the pattern rules
    // out further digits.
    EXPECT_NE(text.find("\"y\":0.4}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"eye_open_score\":0.6,"), std::string::npos) << text;
    // What a 32-bit reader makes of the text is the float itself.
    const auto back = bridge::parseJson(text);
    EXPECT_EQ(float(back["faces"][0]["x"].get<double>()), 0.1f);
    EXPECT_EQ(float(back["faces"][0]["confidence"].get<double>()), 0.9f);
    EXPECT_EQ(float(back["sharpness"].get<double>()), 1040400.0f);
    EXPECT_TRUE(back["subjects"].is_array() && back["subjects"].empty());
}

TEST(VisionAnalyzer, OpennessIsEightTimesTheVerticalSpanClampedToOne) {
    // 0.1 gives 0.8, 0.125 just reaches 1, and 0.3 would give 2.4 and is cut to 1.
    const struct { double span; float expected; } cases[] = {{0.0, 0.0f}, {0.1, 0.8f}, {0.125, 1.0f}, {0.3, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        EXPECT_FLOAT_EQ(VisionAnalyzer::openness(eyeWithSpan(c.span)), c.expected);
    }
    // One point has no span, yet the answer is 0.5 for unknown and not 0, which would mean a
    // closed eye.
    EXPECT_EQ(VisionAnalyzer::openness(std::vector<PointD>{{0.4, 0.9}}), 0.5f);
    EXPECT_EQ(VisionAnalyzer::openness(std::vector<PointD>{}), 0.5f);
    EXPECT_EQ(VisionAnalyzer::openness(std::nullopt), 0.5f);
}

TEST(VisionAnalyzer, EyeScoreIsTheMeanOverFacesWithLandmarks) {
    const FaceObservation closed = faceWithSpans(0.025, 0.025);  // 0.2
    const FaceObservation open = faceWithSpans(0.125, 0.2);      // 1.0
    const FaceObservation noLandmarks;
    // The faces score 0.2 and 1.0, with a mean of 0.6. The face without landmarks is left out of
    // the next mean; counted as 0.5 it would pull the result down to about 0.57.
    EXPECT_FLOAT_EQ(VisionAnalyzer::eyeOpenScore({closed, open}), 0.6f);
    EXPECT_FLOAT_EQ(VisionAnalyzer::eyeOpenScore({closed, noLandmarks, open}), 0.6f);
    EXPECT_EQ(VisionAnalyzer::eyeOpenScore({noLandmarks}), 0.5f);
    EXPECT_EQ(VisionAnalyzer::eyeOpenScore({}), 0.5f);
}

TEST(VisionAnalyzer, SharpnessIsThePopulationVarianceOfTheLaplacian) {
    std::array<std::uint8_t, 64 * 64> grey{};
    grey.fill(128);
    EXPECT_EQ(VisionAnalyzer::estimateSharpness(grey), 0.0f);
    // A one-pixel checkerboard: every interior Laplacian is +1020 or -1020, half each.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) grey[std::size_t(y) * 64 + std::size_t(x)] = (x + y) % 2 ? 255 : 0;
    // Four neighbours that each differ by 255 give 1020, the mean is 0, and 1020 squared is
    // 1040400. Dividing by one less than the number of the 62 * 62 interior values would give
    // about 1040671 instead.
    EXPECT_EQ(VisionAnalyzer::estimateSharpness(grey), 1040400.0f);
    // One row short of 64 by 64, the input is answered with 0 and not with a value from the rows
    // present.
    EXPECT_EQ(VisionAnalyzer::estimateSharpness(std::span(grey).first(64 * 63)), 0.0f);
}

TEST(VisionAnalyzer, TheFixtureGivesOneFaceWithOpenEyes) {
    const auto entry = VisionAnalyzer::analyze(kFace.string(), "a");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->assetId, "a");
    ASSERT_EQ(entry->faces.size(), 1u);
    const auto& f = entry->faces[0];
    // The centre of the box is compared, which moves less than its edges when the detector draws
    // the face a little larger or smaller.
    EXPECT_NEAR(f.x + f.width / 2, 0.40, 0.05);
    EXPECT_NEAR(f.y + f.height / 2, 0.40, 0.05);  // y from the top
    EXPECT_GE(entry->eyeOpenScore, 0.4f);
    EXPECT_LE(entry->eyeOpenScore, 0.7f);
    EXPECT_GT(entry->sharpness, 0.0f);
}

TEST(VisionAnalyzer, TaggedPhotosAreSearchedUprightAndBoxedInTheStoredGrid) {
    const fs::path dir = scratch("tags");
    const cv::Mat upright = cv::imread(kFace.string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(upright.empty());
    // The untagged fixture supplies the reference. Each expected box below is derived from this
    // one, so the test does not depend on fixed coordinates.
    const auto plain = platform::vision::PhotoVision::shared().observe(kFace);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->faces.size(), 1u);
    const RectD uprightBox = plain->faces[0].box;

    for (int tag = 2; tag <= 8; ++tag) {
        SCOPED_TRACE(tag);
        const cv::Mat stored = storedForTag(upright, tag);
        const fs::path tagged = dir / ("tag" + std::to_string(tag) + ".jpg");
        writeTaggedJpeg(tagged, stored, tag);
        const auto entry = VisionAnalyzer::analyze(tagged.string(), "t");
        ASSERT_TRUE(entry);
        ASSERT_EQ(entry->faces.size(), 1u);
        // The upright box is first carried into the stored grid and only then given its top-left
        // origin, because both steps change y. The confidence of 0 is a filler and is not
        // compared.
        const auto expected = VisionAnalyzer::boxFrom(platform::vision::uprightToStored(uprightBox, tag), 0.0);
        const auto& got = entry->faces[0];
        // Each copy has been turned and compressed again, so the detector sees slightly different
        // pixels and the boxes agree only approximately.
        EXPECT_NEAR(got.x, expected.x, 0.02);
        EXPECT_NEAR(got.y, expected.y, 0.02);
        EXPECT_NEAR(got.width, expected.width, 0.02);
        EXPECT_NEAR(got.height, expected.height, 0.02);
        EXPECT_GE(entry->eyeOpenScore, 0.4f);
        EXPECT_LE(entry->eyeOpenScore, 0.7f);

        // Without its tag a turned photo shows the detector a face on its side, which it misses.
        if (tag == 3 || tag == 6 || tag == 8) {
            const fs::path untagged = dir / ("untagged" + std::to_string(tag) + ".jpg");
            writeTaggedJpeg(untagged, stored, 0);
            const auto bare = VisionAnalyzer::analyze(untagged.string(), "u");
            ASSERT_TRUE(bare);
            EXPECT_TRUE(bare->faces.empty());
        }
    }
}

TEST(VisionAnalyzer, AUniformPhotoHasNoFacesNoSubjectsAndNoSharpness) {
    const auto entry = VisionAnalyzer::analyze(greyPhoto().string(), "g");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->faces.empty());
    EXPECT_TRUE(entry->subjects.empty());
    EXPECT_EQ(entry->eyeOpenScore, 0.5f);
    EXPECT_EQ(entry->sharpness, 0.0f);
}

// A Qt message handler runs on whichever thread logs, so the list of messages is filled under a
// lock.
std::mutex warningsMutex;
std::vector<QString> warnings;

void collectWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Unrelated Qt messages must not count, or the check for exactly one warning would depend on
    // what else is logged.
    if (type != QtWarningMsg || !message.startsWith(QStringLiteral("Eye landmarks"))) return;
    std::lock_guard lock(warningsMutex);
    warnings.push_back(message);
}

TEST(VisionAnalyzer, WithoutTheLandmarkModelFacesAreFoundAndEyesUnknown) {
    const fs::path missing = scratch("no-model") / "landmarks.dat";
    // A PhotoVision of its own, so that the missing model does not reach the shared one used by
    // the other tests.
    const platform::vision::PhotoVision vision(missing);
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
    const auto first = VisionAnalyzer::analyze(vision, kFace.string(), "a");
    const auto second = VisionAnalyzer::analyze(vision, kFace.string(), "b");
    // The handler is global to the process. It is put back before the checks, since a failing
    // ASSERT returns at once and would leave it installed.
    qInstallMessageHandler(previous);

    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->faces.size(), 1u);
    EXPECT_EQ(first->eyeOpenScore, 0.5f);
    EXPECT_EQ(second->eyeOpenScore, 0.5f);
    ASSERT_EQ(warnings.size(), 1u);  // once, not per photo
    const QString expected = QString::fromStdString("Eye landmarks unavailable: cannot read " + missing.string() +
                                                    "; install libdlib-data");
    EXPECT_EQ(warnings[0], expected);
}

// The clip id differs from the asset id, so output that used the wrong one would be noticed.
bridge::ClipDTO clip(const std::string& assetId, const std::string& path) {
    bridge::ClipDTO c;
    c.id = "clip-" + assetId;
    c.asset_id = assetId;
    c.asset_path = path;
    return c;
}

TEST(VisionAnalyzer, AnalyzeAllWritesOneEntryPerPhotoAssetInClipOrder) {
    const fs::path dir = scratch("all");
    testsupport::writeVideoClip(dir / "clip.mp4");
    const std::string face = "0b6c1e7a-2f4d-4a8e-9c1b-5d3e7f9a1b2c";
    const std::string grey = "1c7d2f8b-3a5e-4b9f-8d2c-6e4f8a0b2c3d";
    const std::string again = "2d8e3a9c-4b6f-4cab-9e3d-7f5a9b1c3d4e";
    const std::vector<bridge::ClipDTO> clips = {
        clip(face, kFace.string()),
        clip(grey, greyPhoto().string()),
        clip(face, kFace.string()),  // the same asset again: analysed once
        clip(again, kFace.string()),
        clip("3e9f4bad-5c7a-4dbc-8f4e-8a6b0c2d4e5f", (dir / "clip.mp4").string()),
        clip("4fa05cbe-6d8b-4ecd-9a5f-9b7c1d3e5f6a", (dir / "missing.jpg").string()),
        clip("5ab16dcf-7e9c-4fde-8b6a-ac8d2e4f6a7b", "corvinelle://title-slide")};

    // Seven clips give three entries: the repeated asset is merged, and the video, the missing
    // file and the title slide are left out without failing the batch.
    const auto text = VisionAnalyzer::analyzeAll(clips, 8);
    ASSERT_TRUE(text);
    // None of the ids contains a space, so any whitespace found would come from the JSON layout.
    EXPECT_EQ(text->find_first_of(" \n\t"), std::string::npos);
    const auto entries = bridge::parseJson(*text);
    ASSERT_TRUE(entries.is_array());
    ASSERT_EQ(entries.size(), 3u);
    const std::string ids[] = {face, grey, again};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& e = entries[i];
        // asset_id, faces, subjects, eye_open_score and sharpness, with nothing added.
        EXPECT_EQ(e.size(), 5u);
        EXPECT_EQ(e["asset_id"], ids[i]);
        for (const char* key : {"faces", "subjects"}) {
            ASSERT_TRUE(e[key].is_array());
            for (const auto& box : e[key]) {
                EXPECT_EQ(box.size(), 5u);
                for (const char* k : {"x", "y", "width", "height", "confidence"}) EXPECT_TRUE(box[k].is_number());
            }
        }
        EXPECT_TRUE(e["eye_open_score"].is_number());
        EXPECT_TRUE(e["sharpness"].is_number());
    }
    EXPECT_EQ(entries[0]["faces"].size(), 1u);
    EXPECT_TRUE(entries[1]["faces"].empty());
    EXPECT_EQ(entries[1]["eye_open_score"], 0.5);
    // One file under two ids: the same detections under each id.
    EXPECT_EQ(entries[0]["faces"], entries[2]["faces"]);
    EXPECT_FALSE(platform::vision::PhotoVision::shared().holdsLandmarkModel());  // the batch let it go

    // Having no photo to analyse is a success with an empty list, whether the clips hold only a
    // video or there are none at all.
    EXPECT_EQ(VisionAnalyzer::analyzeAll({clips[4]}), "[]");
    EXPECT_EQ(VisionAnalyzer::analyzeAll({}), "[]");
}

TEST(VisionAnalyzer, ThePoolGivesWhatOneThreadGives) {
    const fs::path dir = scratch("pool");
    const cv::Mat upright = cv::imread(kFace.string(), cv::IMREAD_COLOR);
    const fs::path sideways = dir / "sideways.jpg";
    writeTaggedJpeg(sideways, storedForTag(upright, 6), 6);
    cv::Mat noise(480, 640, CV_8UC3);
    // Random noise adds a picture quite unlike the two face photos; it is saved as PNG, so the
    // file keeps the pixels exactly.
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
    const fs::path noisy = dir / "noise.png";
    ASSERT_TRUE(cv::imwrite(noisy.string(), noise));
    const std::string paths[] = {kFace.string(), sideways.string(), noisy.string()};

    std::vector<bridge::ClipDTO> clips;
    nlohmann::json serial = nlohmann::json::array();
    // Sixteen different ids share three files, so no clip is merged away, while the same file
    // comes up for several ids within one batch.
    for (int i = 0; i < 16; ++i) {
        const std::string id = "id-" + std::to_string(i);
        clips.push_back(clip(id, paths[i % 3]));
        const auto entry = VisionAnalyzer::analyze(paths[i % 3], id);
        ASSERT_TRUE(entry);
        serial.push_back(VisionAnalyzer::toJson(*entry));
    }
    const auto pooled = VisionAnalyzer::analyzeAll(clips, 8);
    ASSERT_TRUE(pooled);
    // Comparing the text requires equal numbers to the last digit and entries in clip order,
    // however the work was divided.
    EXPECT_EQ(*pooled, bridge::encodeCompact(serial));
}

TEST(VisionAnalyzer, TheEngineCentresTheFacePhotoOnItsFace) {
    const auto engine = bridge::CorvinelleBridge::create();
    ASSERT_EQ(engine->addFiles({kFace.string(), greyPhoto().string()}), 2);
    engine->buildTimeline();
    const bridge::TimelineDTO before = engine->timeline();
    ASSERT_EQ(before.clips.size(), 2u);
    // Without detections both clips focus on the middle, which makes the later change attributable
    // to them.
    for (const auto& c : before.clips) EXPECT_EQ(bridge::focusCenterPoint(c), (bridge::FocusCenter{0.5, 0.5}));

    const auto detections = VisionAnalyzer::analyzeAll(before.clips);
    ASSERT_TRUE(detections);
    engine->applyDetectionsJSON(*detections);
    // The detections are applied before the timeline is built again, and the clips are then read
    // from that new timeline.
    engine->buildTimeline();
    const bridge::TimelineDTO after = engine->timeline();
    ASSERT_EQ(after.clips.size(), 2u);

    const auto entries = bridge::parseJson(*detections);
    int faceClips = 0;
    for (const auto& c : after.clips) {
        SCOPED_TRACE(c.asset_path);
        const bridge::FocusCenter centre = bridge::focusCenterPoint(c);
        if (c.asset_path == kFace.string()) {
            ++faceClips;
            // The detections were made with asset ids from the first timeline, so finding one here
            // also shows that the ids survived the rebuild.
            const auto entry = std::find_if(entries.begin(), entries.end(),
                                            [&](const auto& e) { return e["asset_id"] == c.asset_id; });
            ASSERT_NE(entry, entries.end());
            ASSERT_EQ((*entry)["faces"].size(), 1u);
            const auto& face = (*entry)["faces"][0];
            const float x = face["x"].get<float>(), w = face["width"].get<float>();
            const float y = face["y"].get<float>(), h = face["height"].get<float>();
            // The focus is the middle of the face box: x 0.3 with width 0.2 would give 0.4.
            EXPECT_NEAR(centre.x, x + w / 2, 1e-6);
            EXPECT_NEAR(centre.y, y + h / 2, 1e-6);
        } else {
            EXPECT_EQ(centre, (bridge::FocusCenter{0.5, 0.5}));
        }
    }
    // Makes sure that the branch with the face checks ran; if no path had matched, the loop could
    // pass without testing them.
    EXPECT_EQ(faceClips, 1);
}

}  // namespace
}  // namespace corvinelle::intake

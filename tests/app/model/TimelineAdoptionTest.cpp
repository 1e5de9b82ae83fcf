#include "app/model/TimelineAdoption.h"

#include "app/looks/TitleSlide.h"
#include "app/model/VideoLengthScan.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;
namespace TitleSlide = looks::TitleSlide;

const std::string kTitle{TitleSlide::assetPath};

std::vector<bridge::ClipDTO> clipsOf(const std::vector<std::string>& paths) {
    std::vector<bridge::ClipDTO> clips;
    for (const auto& path : paths) {
        bridge::ClipDTO clip;
        // The title gets an id of this kind too, so here it has to be recognised by its asset
        // path.
        clip.id = "id-" + path;
        clip.asset_path = path;
        clips.push_back(clip);
    }
    return clips;
}

// Normal forms spelled with an "n:" prefix, so a test sees that both sides were normalised.
const std::string& form(const std::string& path) {
    // Entries of a std::map do not move when others are added, so a reference returned earlier
    // stays valid while later paths are normalised. A path that already has the prefix is its own
    // form, so normalising twice is harmless.
    static thread_local std::map<std::string, std::string> forms;
    return forms.try_emplace(path, path.starts_with("n:") ? path : "n:" + path).first->second;
}

TEST(TimelineAdoption, TheOrderKeepsTheUsersArrangementDropsGoneClipsAndAppendsNewOnes) {
    const struct {
        const char* what;
        TextList order;
        std::vector<std::string> clips;
        TextList expected;
    } cases[] = {
        {"rearranged", {"b", "a", "x"}, {"a", "b", "c"}, {"n:b", "n:a", "n:c"}},
        {"title entry leaves", {kTitle, "b"}, {kTitle, "a", "b"}, {"n:b", "n:a"}},
        {"empty order takes the clips, repeats kept", {}, {"a", "b", "a"}, {"n:a", "n:b", "n:a"}},
        {"an order of the title alone counts as empty", {kTitle}, {"b", "a"}, {"n:b", "n:a"}},
        {"no media clips empty the order", {"a", "b"}, {kTitle}, {}},
        {"already normal", {"n:a"}, {"a"}, {"n:a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TimelineAdoption::syncMediaOrder(c.order, clipsOf(c.clips), form), c.expected);
    }
}

TEST(TimelineAdoption, OnlyFilesTheEngineLeftOutAreDropped) {
    const PathList files{"a", "b", "c"};
    // File b has no clip and goes, and clip z has no file and is ignored. The kept files retain
    // their own order and spelling: c is matched through "n:c" but comes back as "c".
    const auto kept = TimelineAdoption::keptMediaFiles(files, clipsOf({kTitle, "n:c", "a", "z"}), form);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (PathList{"a", "c"}));
    // Nothing to drop, no files, or a timeline without media: no change.
    EXPECT_FALSE(TimelineAdoption::keptMediaFiles(files, clipsOf({"a", "b", "c"}), form));
    EXPECT_FALSE(TimelineAdoption::keptMediaFiles({}, clipsOf({"a"}), form));
    // Without media clips every file would count as left out, so this must report no change or the
    // whole list would be emptied.
    EXPECT_FALSE(TimelineAdoption::keptMediaFiles(files, clipsOf({kTitle}), form));
    EXPECT_FALSE(TimelineAdoption::keptMediaFiles(files, {}, form));
}

TEST(TimelineAdoption, TheStatusCountsEveryClipAndRoundsTheTotalToATenth) {
    EXPECT_EQ(TimelineAdoption::statusText(12, 63.46), "Timeline ready · 12 clips · 63.5s");
    EXPECT_EQ(TimelineAdoption::statusText(1, 4.46), "Timeline ready · 1 clips · 4.5s");
    EXPECT_EQ(TimelineAdoption::statusText(0, 0.0), "Timeline ready · 0 clips · 0.0s");
    // The value is exact in binary and lies halfway between two tenths, so it goes to the even
    // digit. Large totals are written without grouping or an exponent.
    EXPECT_EQ(TimelineAdoption::statusText(3, 1234567.25), "Timeline ready · 3 clips · 1234567.2s");
}

TEST(VideoLengthScan, MeasuresVisibleVideosOnceUnderTheirNormalForm) {
    QTemporaryDir dir;
    // The temporary folder may be reached through a symbolic link, and the keys expected below
    // have to match the resolved paths.
    const fs::path root = fs::canonical(dir.path().toStdString());
    const fs::path folder = root / "folder";
    fs::create_directories(folder / ".hidden");
    testsupport::BarCodeClipSpec spec;
    spec.frameCount = 30;  // 1 s
    testsupport::writeBarCodeClip(folder / "clip.mp4", spec);
    testsupport::writeBarCodeClip(folder / ".hidden" / "secret.mp4", spec);
    testsupport::writeBarCodeClip(folder / ".dotted.mp4", spec);
    testsupport::writeBytesFile(folder / "broken.mp4", "not a movie");
    testsupport::writeJpegImage(folder / "photo.jpg");
    testsupport::writeBarCodeClip(root / "alone.mp4", spec);

    // The folder's clip also added alone, spelled another way.
    const auto lengths = VideoLengthScan::scan({root / "alone.mp4", folder / "." / "clip.mp4"}, {folder});
    // The clip given twice counts once, and the dotted entries and the photo are passed over. The
    // unreadable movie keeps an entry of length 0, which sendable leaves out below.
    ASSERT_EQ(lengths.size(), 3u);
    EXPECT_NEAR(lengths.at((root / "alone.mp4").string()), 1.0, 0.05);
    EXPECT_NEAR(lengths.at((folder / "clip.mp4").string()), 1.0, 0.05);
    EXPECT_EQ(lengths.at((folder / "broken.mp4").string()), 0.0);

    const auto sent = VideoLengthScan::sendable(lengths);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent.contains((folder / "broken.mp4").string()));

    // A folder that does not exist gives an empty result, not an exception.
    EXPECT_TRUE(VideoLengthScan::scan({}, {root / "missing"}).empty());
}

}  // namespace
}  // namespace corvinelle::model

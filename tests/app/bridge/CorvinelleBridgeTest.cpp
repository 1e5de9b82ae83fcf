/*
 * Drives the bridge from import to export against the linked engine and checks results, error
 * texts and locking. Most tests start from a fixture that writes four photos into a scratch folder
 * and adds that folder, so the engine knows four assets but has no timeline yet. From there the
 * order matters: a timeline must be built before it is read, planned or exported, and an export
 * prepared before its sound is copied. Failures come as Error with the engine's text, or as
 * JsonError when an argument cannot be encoded.
 */
#include "app/bridge/CorvinelleBridge.h"

#include "app/bridge/CorvinelleError.h"
#include "tests/app/support/PhotoFixtures.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The bridge over the real engine library: no stand-in for libtessaline.
namespace corvinelle::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::writeNoisePhoto;

// Used where a length or duration must be refused or treated as nothing; NaN also fails each
// ordered comparison, so a plain "less than zero" check would miss it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A scratch folder per test, removed afterwards. Canonical, so its paths are the engine's.
class ScratchDir {
public:
    // Suite and test name make the folder unique, so tests do not share files. Leftovers of an
    // aborted run are removed first, since stray photos would change the asset counts. The
    // canonical call comes last because it needs an existing path.
    ScratchDir() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::path(CORVINELLE_TEST_TMP) / (std::string("bridge-") + test->test_suite_name() + "-" + test->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
        path_ = fs::canonical(path_);
    }
    // The error_code overload reports a failed removal through its argument instead of throwing,
    // which inside a destructor would end the whole run.
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// One channel of a 440 Hz tone at half of full scale. The sample count is seconds times rate:
// sine(2.0, 44100) gives 88200 samples.
std::vector<float> sine(double seconds, std::uint32_t rate) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    }
    return samples;
}

// Passes only if the call throws Error with the Core kind and exactly this text. Another exception
// type, such as JsonError, is not caught here and fails the test by itself.
template <class Call>
void expectCoreError(Call&& call, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no error; expected \"" << text << "\"";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Core);
        EXPECT_EQ(e.what(), text);
    }
}

// Four photos in a folder, added once.
class BridgeWithPhotos : public ::testing::Test {
protected:
    // Each photo gets a different second argument, 1000, 8919, 16838 and 24757. The fatal count
    // check keeps a test body from running on an incomplete import.
    void SetUp() override {
        for (unsigned i = 0; i < 4; ++i) {
            writeNoisePhoto(dir.path() / ("photo-" + std::to_string(i) + ".jpg"), 1000 + i * 7919);
        }
        ASSERT_EQ(bridge->addFolder(dir.path().string()), 4);
    }

    // Declared before the bridge, so it is destroyed after it: the bridge is released before the
    // photos are deleted.
    ScratchDir dir;
    std::shared_ptr<CorvinelleBridge> bridge = CorvinelleBridge::create();
};

// The flag follows successful addFiles calls only: a folder scan leaves it unset, a refused call
// leaves it unset, and a build clears it.
TEST_F(BridgeWithPhotos, RemembersFilesAddedUntilTheNextBuild) {
    EXPECT_FALSE(bridge->hasMediaAddedSinceBuild());  // a folder scan does not count
    const fs::path loose = dir.path() / "loose" / "photo.jpg";
    fs::create_directories(loose.parent_path());
    writeNoisePhoto(loose, 4242);
    // The byte 0xFF cannot occur in UTF-8, so the path list cannot be encoded as JSON and the call
    // throws before anything is recorded.
    EXPECT_THROW(bridge->addFiles({"/photos/bad\xff.jpg"}), JsonError);
    EXPECT_FALSE(bridge->hasMediaAddedSinceBuild());
    // The return value is the total of known assets, not the number just added: four from the
    // folder plus this one.
    ASSERT_EQ(bridge->addFiles({loose.string()}), 5);
    EXPECT_TRUE(bridge->hasMediaAddedSinceBuild());
    bridge->buildTimeline();
    EXPECT_FALSE(bridge->hasMediaAddedSinceBuild());
}

TEST_F(BridgeWithPhotos, ImportsBuildsPlansAndEditsThroughTheEngine) {
    EXPECT_EQ(bridge->addFolder(dir.path().string()), 4);  // known files are skipped

    bridge->buildTimeline();
    const TimelineDTO timeline = bridge->timeline();
    ASSERT_EQ(timeline.clips.size(), 4u);
    // The engine picks the transitions, so the test accepts the whole set of names rather than
    // expecting one per clip.
    const std::set<std::string> kinds{"ken_burns_subject", "crossfade_depth", "deck_flip", "slide_rotate_bounce",
                                      "zoom_burst"};
    for (const ClipDTO& clip : timeline.clips) {
        SCOPED_TRACE(clip.asset_path);
        EXPECT_TRUE(kinds.contains(clip.transition)) << clip.transition;
        EXPECT_GT(clip.duration_secs, 0.0);
        EXPECT_EQ(clip.focus.type, "auto");
        EXPECT_EQ(fs::path(clip.asset_path).parent_path(), dir.path());
    }
    EXPECT_GT(timeline.total_duration_secs, 0.0);

    const RenderPlanDTO plan = bridge->renderPlan();
    EXPECT_EQ(plan.width, 1920u);
    EXPECT_EQ(plan.height, 1080u);
    EXPECT_EQ(plan.fps, 30.0);
    ASSERT_EQ(plan.layers.size(), 4u);
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
        // Layers follow the clip order, with z_index counting up from 0, so layer i can be matched
        // with clip i.
        EXPECT_EQ(plan.layers[i].z_index, static_cast<std::int64_t>(i));
        EXPECT_EQ(plan.layers[i].clip_id, timeline.clips[i].id);
        EXPECT_TRUE(plan.layers[i].ken_burns);
        EXPECT_TRUE(plan.layers[i].transition_in);
    }
    // Guards the four reads below. Frame i is due at i / 30 seconds, so frame 3 falls at 0.1.
    ASSERT_GT(plan.frame_times.size(), 3u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(plan.frame_times[i], static_cast<double>(i) / 30.0);

    const std::string id = timeline.clips[1].id;
    // 0.25 and 1.0 are exact in both float and double, so the focus read back can be compared
    // without a tolerance.
    bridge->setManualFocus(id, 0.25f, 1.4f);  // the engine clamps y
    EXPECT_EQ(bridge->timeline().clips.at(1).focus, (FocusDTO{"manual", 0.25, 1.0}));
    expectCoreError([&] { bridge->setManualFocus("nope", 0.5f, 0.5f); }, "Invalid argument: bad clip id: nope");

    // Returns how many assets are left. The clip of the removed photo also leaves the timeline,
    // without a new build.
    EXPECT_EQ(bridge->removeAssets({timeline.clips[0].asset_path}), 3);
    EXPECT_EQ(bridge->timeline().clips.size(), 3u);
}

// No test step builds a timeline here, so each later stage must fail with its own text: reading,
// planning and exporting name the timeline, copying names the export.
TEST_F(BridgeWithPhotos, EngineFailuresCarryTheEngineText) {
    expectCoreError([&] { bridge->timeline(); }, "timeline not built");
    expectCoreError([&] { bridge->renderPlan(); }, "timeline not built");
    expectCoreError([&] { bridge->prepareExport((dir.path() / "show.mp4").string()); }, "timeline not built");
    expectCoreError([&] { bridge->copyExportPCM(); }, "export not prepared");
    const std::string missing = (dir.path() / "missing").string();
    expectCoreError([&] { bridge->addFolder(missing); }, "Not found: " + missing);
    // Without a message from the engine a fixed text stands in, so an error does not end up blank.
    EXPECT_EQ(lastErrorText(nullptr), "Unknown Corvinelle error");
}

// A std::string may hold a NUL, but a C string ends there, so the engine would act on a shortened
// text. The bridge refuses such arguments and names the one at fault.
TEST_F(BridgeWithPhotos, TextsWithANulByteAreRefusedBeforeTheEngine) {
    bridge->buildTimeline();
    const std::string id = bridge->timeline().clips.at(0).id;
    const std::string folder = dir.path().string();
    // Built by count, since a plain "\0" literal would convert to an empty string and the tests
    // below would join nothing.
    const std::string cut(1, '\0');
    expectCoreError([&] { bridge->addFolder(folder + cut + "/elsewhere"); },
                    "Invalid argument: folder path holds a NUL byte");
    // Cut at the NUL, this id would name a real clip.
    expectCoreError([&] { bridge->setManualFocus(id + cut + "x", 0.1f, 0.1f); },
                    "Invalid argument: clip id holds a NUL byte");
    // Still automatic, which shows that the refused edit did not reach the clip.
    EXPECT_EQ(bridge->timeline().clips.at(0).focus.type, "auto");
    expectCoreError([&] { bridge->prepareExport(folder + "/a.mp4" + cut + ".txt"); },
                    "Invalid argument: output path holds a NUL byte");
    expectCoreError([&] { bridge->setDecodedAudio("/music/a" + cut, {}, 48000); },
                    "Invalid argument: track path holds a NUL byte");
    expectCoreError([&] { bridge->applyDetectionsJSON("[]" + cut + "junk"); },
                    "Invalid argument: detections text holds a NUL byte");
}

TEST_F(BridgeWithPhotos, UnencodableArgumentsNeverReachTheEngine) {
    bridge->buildTimeline();
    const std::string path = bridge->timeline().clips.at(2).asset_path;
    // A valid length goes in first. If the NaN call below changed anything on its way to failing,
    // the rebuilt clip would no longer last 12.5 seconds.
    bridge->setAssetDurations({{path, 12.5}});
    EXPECT_THROW(bridge->setAssetDurations({{path, kNaN}}), JsonError);
    EXPECT_THROW(bridge->addFiles({"/photos/bad\xff.jpg"}), JsonError);
    EXPECT_THROW(bridge->setPlaylist({"/music/a.m4a"}, {std::numeric_limits<double>::infinity()}), JsonError);

    bridge->buildTimeline();
    const auto clips = bridge->timeline().clips;
    // Looked up by path rather than by index, so the check does not depend on where the rebuild
    // places the clip.
    const auto clip = std::find_if(clips.begin(), clips.end(), [&](const ClipDTO& c) { return c.asset_path == path; });
    ASSERT_NE(clip, clips.end());
    EXPECT_EQ(clip->duration_secs, 12.5);
}

// Each list becomes a JSON array text. Empty in and out lists are filled with one 0.0 per path,
// while a list that holds something, even if too short, is passed on untouched.
TEST(CorvinelleBridge, PlaylistTextsFillOnlyEmptyInAndOutPoints) {
    const auto three = playlistTexts({"/a", "/b", "/c"}, {1.0, 2.0, 3.0}, {}, {});
    EXPECT_EQ(json::parse(three.paths), json({"/a", "/b", "/c"}));
    EXPECT_EQ(json::parse(three.durations), json({1.0, 2.0, 3.0}));
    EXPECT_EQ(json::parse(three.inSecs), json({0.0, 0.0, 0.0}));
    EXPECT_EQ(json::parse(three.outSecs), json({0.0, 0.0, 0.0}));

    const auto none = playlistTexts({}, {}, {}, {});
    for (const std::string* text : {&none.paths, &none.durations, &none.inSecs, &none.outSecs}) EXPECT_EQ(*text, "[]");

    // Mismatched lengths go as they are: the engine pads and trims, and durations are never filled.
    const auto uneven = playlistTexts({"/a", "/b"}, {}, {1.5}, {});
    EXPECT_EQ(uneven.durations, "[]");
    EXPECT_EQ(json::parse(uneven.inSecs), json({1.5}));
    EXPECT_EQ(json::parse(uneven.outSecs), json({0.0, 0.0}));
}

TEST(CorvinelleBridge, MixesTheWholePlaylistAtTheEngineRate) {
    const auto bridge = CorvinelleBridge::create();
    // The track's rate differs from the engine's, so the mix has to be resampled: 88200 samples go
    // in and 2.0 x 48000 = 96000 come out.
    const std::vector<float> tone = sine(2.0, 44100);
    bridge->setDecodedAudio("/music/tone.m4a", tone, 44100);
    bridge->setPlaylist({"/music/tone.m4a"}, {2.0});

    const Pcm mix = bridge->mixPreviewAudio(2.0);
    EXPECT_EQ(mix.sampleRate, 48000u);
    ASSERT_EQ(mix.samples.size(), 96000u);
    // Capacity equal to size means the buffer carries no spare memory from an estimate that was
    // too large.
    EXPECT_EQ(mix.samples.capacity(), 96000u);
    EXPECT_EQ(mix.samples.back(), 0.0f);  // the closing fade
    // Short tracks are faded in and out almost throughout, so the tone stays quiet but present.
    EXPECT_TRUE(std::any_of(mix.samples.begin(), mix.samples.end(), [](float s) { return std::fabs(s) > 0.01f; }));

    // The length is rounded up, never cut to a fixed capacity; an explicit cap still holds.
    EXPECT_EQ(bridge->mixPreviewAudio(2.0 + 0.5 / 48000).samples.size(), 96001u);
    EXPECT_EQ(bridge->mixPreviewAudio(2.0, 500).samples.size(), 500u);
    // A negative cap counts as zero and gives an empty mix, not an error or an unlimited one.
    EXPECT_TRUE(bridge->mixPreviewAudio(2.0, -5).samples.empty());

    // Lengths without any sound to mix give no samples but still report the rate, so callers need
    // no special case for it.
    for (double secs : {0.0, -1.0, kNaN}) {
        SCOPED_TRACE(secs);
        const Pcm none = bridge->mixPreviewAudio(secs);
        EXPECT_TRUE(none.samples.empty());
        EXPECT_EQ(none.sampleRate, 48000u);
    }

    // An empty track is a valid track, not a missing buffer.
    EXPECT_NO_THROW(bridge->setDecodedAudio("/music/tone.m4a", std::span<const float>(), 44100));
    const Pcm silent = bridge->mixPreviewAudio(2.0);
    EXPECT_EQ(silent.sampleRate, 48000u);
    EXPECT_EQ(silent.samples.capacity(), silent.samples.size());
}

// The prepared export keeps its samples inside the engine, and the metadata announces their rate
// and count. Copying does not use them up: a partial copy is followed by a full one that starts
// with the same samples.
TEST_F(BridgeWithPhotos, ExportKeepsItsSoundForCopying) {
    bridge->setDecodedAudio("/music/tone.m4a", sine(2.0, 44100), 44100);
    bridge->setPlaylist({"/music/tone.m4a"}, {2.0});
    bridge->buildTimeline();
    const std::string output = (dir.path() / "show.mp4").string();
    const json metadata = json::parse(bridge->prepareExport(output));
    EXPECT_EQ(metadata.at("pcm_sample_rate"), 48000);
    EXPECT_EQ(metadata.at("output_path"), output);
    EXPECT_EQ(metadata.at("render").at("layers").size(), 4u);
    const auto total = metadata.at("pcm_sample_count").get<std::size_t>();
    // Makes sure the cap of 1000 below really shortens the copy.
    ASSERT_GT(total, 1000u);

    const Pcm head = bridge->copyExportPCM(1000);
    EXPECT_EQ(head.sampleRate, 48000u);
    EXPECT_EQ(head.samples.size(), 1000u);
    const Pcm whole = bridge->copyExportPCM();
    EXPECT_EQ(whole.samples.size(), total);
    EXPECT_TRUE(std::equal(head.samples.begin(), head.samples.end(), whole.samples.begin()));
    EXPECT_TRUE(bridge->copyExportPCM(-1).samples.empty());
}

// One thread mixes while another edits: the lock keeps each failure's text its own.
TEST_F(BridgeWithPhotos, ConcurrentCallsKeepTheirOwnFailureTexts) {
    bridge->buildTimeline();
    bridge->setDecodedAudio("/music/tone.m4a", sine(2.0, 44100), 44100);
    bridge->setPlaylist({"/music/tone.m4a"}, {2.0});

    // Both flags are atomic because three threads use them. The threads capture them and the
    // bridge by reference, so they must be joined before this scope ends.
    std::atomic<bool> stop = false;
    std::atomic<int> mixes = 0;
    std::thread mixer([&] {
        try {
            while (!stop) {
                const Pcm pcm = bridge->mixPreviewAudio(10.0);
                // 10 s at 48000 samples per second. A mix disturbed by the edits would show up as
                // a wrong length or rate.
                if (pcm.samples.size() != 480000u || pcm.sampleRate != 48000u) ADD_FAILURE() << "bad mix";
                ++mixes;
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            mixes = 1000;  // lets the loop below end
        }
    });
    // Quick successful calls clear the engine's failure text often, so a failure whose text
    // were read outside the lock would soon read another call's state.
    std::thread clearer([&] {
        while (!stop) {
            // An empty list adds nothing and returns the known total, so the call succeeds each
            // time without changing the project.
            if (bridge->addFiles({}) != 4) ADD_FAILURE() << "bad count";
        }
    });
    // At least 40 edits, and go on until several mixes have run beside them.
    for (int i = 0; (i < 40 || mixes < 3) && !HasFailure(); ++i) {
        EXPECT_EQ(bridge->timeline().clips.size(), 4u);
        const std::string id = "bad-" + std::to_string(i);
        // The id differs on each pass, so a text left over from an earlier failure would not match
        // either.
        expectCoreError([&] { bridge->setManualFocus(id, 0.5f, 0.5f); }, "Invalid argument: bad clip id: " + id);
    }
    // Must precede the joins, as both threads run until they see it. The checks above are
    // non-fatal because an early return would destroy running threads and terminate the process.
    stop = true;
    mixer.join();
    clearer.join();
}

}  // namespace
}  // namespace corvinelle::bridge

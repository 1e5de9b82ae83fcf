/*
 * Checks how JSON becomes a ProjectDocument and how it is written back: defaults for missing keys,
 * values kept as read, errors that name the place, and older keys and spellings that are still
 * understood. Most successful reads go through read(), which also insists that the isVideo
 * callback is never consulted. Tests of the older video sound key, the one thing that needs the
 * callback, and of failing texts use a recorder of their own and inspect its questions.
 */
#include "app/document/ProjectDocumentJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/DocumentText.h"

namespace corvinelle::document {
namespace {

using bridge::JsonError;
using nlohmann::json;
using Kind = JsonError::Kind;

// Answers like MediaKind for the test's paths and records every question.
struct RecordingIsVideo {
    // Repeats are kept in the order asked, so tests can check both the order and the number of
    // calls.
    std::vector<std::string> asked;
    // The returned function captures this recorder by pointer, so the recorder must outlive it and
    // stay in place.
    IsVideo fn() {
        return [this](const std::string& path) {
            asked.push_back(path);
            return path.ends_with(".mov") || path.ends_with(".mp4");
        };
    }
};

// Only for texts that do not turn video sound off while listing media; such a text makes decoding
// ask the callback, and this helper reports that as a failure.
ProjectDocument read(const std::string& text) {
    RecordingIsVideo isVideo;
    ProjectDocument d = decode(text, isVideo.fn());
    EXPECT_TRUE(isVideo.asked.empty());
    return d;
}

// Lists the older keys randomizeSlides and videoSoundEnabled as well, which are read but never
// written. A key added to the reader belongs here too, together with the count in the test below.
const std::vector<const char*> allKeys = {
    "version", "savedAt", "folders", "mediaFiles", "excludedMediaPaths", "playlist", "selectedClipAssetPath",
    "focusOverrides", "durationOverrides", "selectedClipId", "dynamics", "photoBorder", "photoBorderWidth",
    "photoBorderOpacity", "photoTornEdge", "photoTornEdgeOpacity", "photoCurl", "photoShadow", "entryGlow",
    "windEffect", "windDirection", "lightLeak", "outputFormat", "mediaOrder", "randomizeSlides", "lensEffects",
    "endFadeToBlack", "titleSlideEnabled", "titleSlideText", "titleSlideRTL", "titleSlideSettings",
    "deckOfCardsSettings", "videoMutedPaths", "videoSoundEnabled"};

// Most defaults are spelled out instead of being compared with a default-constructed document, so
// a changed default in the struct is noticed here. savedAt is left to the caller, because its
// default depends on the time of reading.
void expectDefaultDocument(const ProjectDocument& d) {
    using namespace looks;
    EXPECT_EQ(d.version, 1);
    EXPECT_TRUE(d.folders.empty());
    EXPECT_TRUE(d.mediaFiles.empty());
    EXPECT_TRUE(d.excludedMediaPaths.empty());
    EXPECT_TRUE(d.playlist.empty());
    EXPECT_FALSE(d.selectedClipAssetPath.has_value());
    EXPECT_TRUE(d.focusOverrides.empty());
    EXPECT_TRUE(d.durationOverrides.empty());
    EXPECT_FALSE(d.selectedClipId.has_value());
    EXPECT_EQ(d.dynamics, 0.6);
    EXPECT_EQ(d.photoBorder, PhotoBorderStyle::white);
    EXPECT_EQ(d.photoBorderWidth, 8.0);
    EXPECT_EQ(d.photoBorderOpacity, 1.0);
    EXPECT_EQ(d.photoTornEdge, PhotoTornEdgeStyle::none);
    EXPECT_EQ(d.photoTornEdgeOpacity, 1.0);
    EXPECT_EQ(d.photoCurl, PhotoCurlStyle::none);
    EXPECT_EQ(d.photoShadow, PhotoShadowStyle::soft);
    EXPECT_EQ(d.entryGlow, EntryGlowStyle::soft);
    EXPECT_EQ(d.windEffect, WindEffectStyle::none);
    EXPECT_EQ(d.windDirection, WindDirection::horizontal);
    EXPECT_EQ(d.lightLeak, LightLeakStyle::none);
    EXPECT_EQ(d.outputFormat, VideoOutputFormat::landscape16x9);
    EXPECT_TRUE(d.mediaOrder.empty());
    EXPECT_EQ(d.lensEffects, (LensEffectsSettings{.lensFlare = false, .vignette = false, .bokehSubtle = false,
                                                  .bokehSweep = false, .bokehSparkle = false,
                                                  .magicalSparkles = false, .random = true}));
    EXPECT_TRUE(d.endFadeToBlack);
    EXPECT_FALSE(d.titleSlideEnabled);
    EXPECT_EQ(d.titleSlideText, "Slide Title");
    EXPECT_FALSE(d.titleSlideRTL);
    // Compares with the struct's own defaults, so this line does not fix their values.
    EXPECT_EQ(d.titleSlideSettings, TitleSlideSettings{});
    EXPECT_EQ(d.deckOfCardsSettings, motion::deck::DeckOfCardsSettings(true, 4, 4));
    EXPECT_TRUE(d.videoMutedPaths.empty());
}

TEST(ProjectDocumentJson, MissingAndNullKeysTakeTheDefaults) {
    json allNull = json::object();
    for (const char* key : allKeys) allNull[key] = nullptr;
    // Assigning a key twice leaves one entry in the object, so the count also reveals a duplicate
    // in the list.
    ASSERT_EQ(allNull.size(), 34U);
    for (const std::string& text : {std::string("{}"), allNull.dump()}) {
        SCOPED_TRACE(text);
        // savedAt defaults to the current time, so it can only be checked as lying between two
        // readings of the clock.
        const auto before = ProjectDocument::Clock::now();
        const ProjectDocument d = read(text);
        const auto after = ProjectDocument::Clock::now();
        expectDefaultDocument(d);
        EXPECT_GE(d.savedAt, before);  // the moment of reading
        EXPECT_LE(d.savedAt, after);
    }
}

TEST(ProjectDocumentJson, ValuesAreStoredAsRead) {
    // 7.0 is accepted as the integer 7 because it is whole, while 1.5 is refused in the failure
    // cases. No range is applied to 5 or -3, repeats and order in mediaOrder stay, and a key the
    // reader does not know is skipped.
    const ProjectDocument d = read(R"({"version": 7.0, "dynamics": 5, "photoBorderWidth": -3,
        "selectedClipAssetPath": "", "mediaOrder": ["/b", "/a", "/b"],
        "playlist": [{"path": "/t.m4a", "duration": 30, "displayName": null}],
        "somethingNewer": {"x": 1}})");
    EXPECT_EQ(d.version, 7);
    EXPECT_EQ(d.dynamics, 5.0);
    EXPECT_EQ(d.photoBorderWidth, -3.0);
    // An empty text stays a present value; only a missing or null key leaves the optional unset.
    EXPECT_EQ(d.selectedClipAssetPath, "");
    EXPECT_EQ(d.mediaOrder, (std::vector<std::string>{"/b", "/a", "/b"}));
    ASSERT_EQ(d.playlist.size(), 1U);
    // The entry gives only path and duration, so both trims become 0, and the null display name
    // reads as absent.
    EXPECT_EQ(d.playlist[0], (PlaylistEntry{"/t.m4a", 30.0, 0.0, 0.0, std::nullopt}));
}

TEST(ProjectDocumentJson, FailuresNameTheKeyPathAndReturnNothing) {
    // TypeMismatch means the wrong JSON type; DataCorrupted means the right type with an unusable
    // value, such as an unknown style or 1e19, which is whole but beyond a signed 64-bit integer
    // (about 9.22e18). KeyNotFound and ValueNotFound separate a required key that is missing from
    // one that is null: null gives a default at the top level, but not for a track's path. List
    // items appear in the path as [1], object keys after a dot. Text that does not parse has no
    // path.
    const struct { const char* text; const char* path; Kind kind; } cases[] = {
        {R"({"dynamics": "0.6"})", "dynamics", Kind::TypeMismatch},
        {R"({"version": true})", "version", Kind::TypeMismatch},
        {R"({"version": 1.5})", "version", Kind::DataCorrupted},
        {R"({"version": 1e19})", "version", Kind::DataCorrupted},
        {R"({"randomizeSlides": "yes"})", "randomizeSlides", Kind::TypeMismatch},
        {R"({"photoBorder": 3})", "photoBorder", Kind::TypeMismatch},
        {R"({"photoCurl": "Subtle"})", "photoCurl", Kind::DataCorrupted},
        {R"({"outputFormat": "landscape"})", "outputFormat", Kind::DataCorrupted},
        {R"({"folders": ["/a", 3]})", "folders[1]", Kind::TypeMismatch},
        {R"({"savedAt": 12})", "savedAt", Kind::TypeMismatch},
        {R"({"savedAt": "yesterday"})", "savedAt", Kind::DataCorrupted},
        {R"({"savedAt": "2024-05-01T10:00:00.5Z"})", "savedAt", Kind::DataCorrupted},
        {R"({"playlist": [{"duration": 3}]})", "playlist[0].path", Kind::KeyNotFound},
        {R"({"playlist": [{"path": null, "duration": 3}]})", "playlist[0].path", Kind::ValueNotFound},
        {R"({"playlist": [{"path": "/t", "duration": 3}, {"path": "/u"}]})", "playlist[1].duration",
         Kind::KeyNotFound},
        {R"({"focusOverrides": {"/a": {"x": 0.5}}})", "focusOverrides./a.y", Kind::KeyNotFound},
        {R"({"focusOverrides": {"/a": null}})", "focusOverrides./a", Kind::ValueNotFound},
        {R"({"durationOverrides": {"/a": {"durationSecs": 3}}})", "durationOverrides./a.inSecs",
         Kind::KeyNotFound},
        {R"({"lensEffects": {"vignette": "yes"}})", "lensEffects.vignette", Kind::TypeMismatch},
        {R"({"deckOfCardsSettings": {"stackCount": "4"}})", "deckOfCardsSettings.stackCount",
         Kind::TypeMismatch},
        {R"({"titleSlideSettings": {"alignment": "Center"}})", "titleSlideSettings.alignment",
         Kind::DataCorrupted},
        // The keys are read in a fixed order: the first bad one is named, wherever it stands.
        {R"({"videoMutedPaths": 3, "titleSlideText": 4, "version": true})", "version", Kind::TypeMismatch},
        {R"({"videoSoundEnabled": "no"})", "videoSoundEnabled", Kind::TypeMismatch},
        {R"([{"version": 1}])", "", Kind::TypeMismatch},
        {R"({"version": 1, "folders": ["/a")", "", Kind::Syntax},
        {"{\"folders\": [\"/a\xFF\"]}", "", Kind::Syntax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingIsVideo isVideo;
        // The error's path, kind and message are all checked, and a case that reads without an
        // error is reported without stopping the others.
        try {
            decode(c.text, isVideo.fn());
            ADD_FAILURE() << "read without an error";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), c.path);
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            // An error about the whole document has an empty path, and then no prefix is expected
            // in the message. Otherwise the message starts with the path, as in "dynamics: ".
            if (*c.path != '\0') {
                EXPECT_TRUE(std::string(e.what()).starts_with(std::string(c.path) + ": ")) << e.what();
            }
        }
        // A text that fails to read must not lead to any question about its media.
        EXPECT_TRUE(isVideo.asked.empty());
    }
}

TEST(ProjectDocumentJson, OlderBorderTextsAreUnderstood) {
    using looks::PhotoBorderStyle;
    // Three older names map to current styles: softMatte to white, subtleShadow to black and off
    // to none. An unknown text, or one in the wrong case such as "White", gives none instead of an
    // error, unlike the other styles, where "Subtle" for photoCurl is refused. A missing key gives
    // white, and a value that is not a text still fails.
    const struct { const char* text; PhotoBorderStyle style; } cases[] = {
        {"white", PhotoBorderStyle::white},       {"black", PhotoBorderStyle::black},
        {"none", PhotoBorderStyle::none},         {"softMatte", PhotoBorderStyle::white},
        {"subtleShadow", PhotoBorderStyle::black}, {"off", PhotoBorderStyle::none},
        {"purple", PhotoBorderStyle::none},       {"White", PhotoBorderStyle::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(json{{"photoBorder", c.text}}.dump()).photoBorder, c.style);
    }
}

TEST(ProjectDocumentJson, VideoSoundOffMutesEveryVideoAsASortedSet) {
    RecordingIsVideo isVideo;
    const ProjectDocument d = decode(R"({"videoSoundEnabled": false,
        "mediaFiles": ["/m/a.mov", "/m/b.jpg"], "mediaOrder": ["/m/c.mp4", "/m/a.mov"],
        "videoMutedPaths": ["/m/z.mov", "/m/z.mov"]})", isVideo.fn());
    // /m/a.mov and /m/c.mp4 are added as videos, /m/b.jpg is not, and /m/z.mov, listed twice as
    // muted, is kept once.
    EXPECT_EQ(d.videoMutedPaths, (std::vector<std::string>{"/m/a.mov", "/m/c.mp4", "/m/z.mov"}));
    // mediaFiles is asked about first, then mediaOrder, and /m/a.mov is asked about twice because
    // it stands in both. Paths already muted are not asked about.
    EXPECT_EQ(isVideo.asked, (std::vector<std::string>{"/m/a.mov", "/m/b.jpg", "/m/c.mp4", "/m/a.mov"}));
    // The result lives on in videoMutedPaths alone. Were the older key written again, the next
    // reading would mute every video once more and undo any change made to the list since.
    const json written = toJson(d);
    EXPECT_EQ(written["videoMutedPaths"], json({"/m/a.mov", "/m/c.mp4", "/m/z.mov"}));
    EXPECT_FALSE(written.contains("videoSoundEnabled"));
    EXPECT_FALSE(written.contains("randomizeSlides"));

    // One spelling per canonical text, the first met, in order of the composed forms:
    // "/m/f.mov" before "/m/é.mov" although decomposed "e" + U+0301 sorts before "f" as bytes.
    const std::string decomposed = "/m/e\xCC\x81.mov";
    // The muted list is taken first, so its decomposed spelling is the one kept, and the composed
    // path from mediaFiles counts as a repeat of it. In the order, composed "é" starts with byte
    // C3, after "f" (66), while the decomposed form starts with "e" (65).
    const json withSpellings = {{"videoSoundEnabled", false},
                                {"videoMutedPaths", {decomposed}},
                                {"mediaFiles", {"/m/f.mov", "/m/\xC3\xA9.mov"}}};
    RecordingIsVideo again;
    EXPECT_EQ(fromJson(withSpellings, again.fn()).videoMutedPaths,
              (std::vector<std::string>{"/m/f.mov", decomposed}));

    // Once the sound is off the callback is needed, so an empty one is refused. Text that the
    // encoder wrote lacks the older key and can be read with an empty callback.
    EXPECT_THROW(fromJson(withSpellings, IsVideo{}), std::invalid_argument);
}

TEST(ProjectDocumentJson, VideoSoundOnOrMissingLeavesMutedPathsAlone) {
    // Each flag brings its own trailing comma, so the empty one still leaves valid JSON.
    for (const char* flag : {R"("videoSoundEnabled": true, )", R"("videoSoundEnabled": null, )", ""}) {
        SCOPED_TRACE(flag);
        const std::string text = std::string("{") + flag +
                                 R"("mediaFiles": ["/m/a.mov"], "videoMutedPaths": ["/m/z.mov", "/m/z.mov"]})";
        // The repeat survives: sorting and removing duplicates belong to the sound-off step only.
        // read() also confirms that /m/a.mov was never asked about.
        EXPECT_EQ(read(text).videoMutedPaths, (std::vector<std::string>{"/m/z.mov", "/m/z.mov"}));
    }
}

TEST(ProjectDocumentJson, LensEffectsMissingDiffersFromEmpty) {
    const looks::LensEffectsSettings allOffRandomOn{};
    EXPECT_EQ(read("{}").lensEffects, allOffRandomOn);
    EXPECT_EQ(read(R"({"lensEffects": null})").lensEffects, allOffRandomOn);
    // An object that is present but empty fills its missing keys with other defaults than a
    // missing object does: flare and vignette on, random off. Sharing one set of defaults between
    // the two cases would change how such files look.
    EXPECT_EQ(read(R"({"lensEffects": {}})").lensEffects,
              (looks::LensEffectsSettings{.lensFlare = true, .vignette = true, .random = false}));
}

TEST(ProjectDocumentJson, NestedRecordsRoundTrip) {
    const PlaylistEntry entry{"/t.m4a", 30.5, 1.25, 20.0, "Track"};
    // The temporary JSON lives until the end of the full expression, so it outlasts the view that
    // reads it.
    EXPECT_EQ(readPlaylistEntry(bridge::JsonView(toJson(entry))), entry);
    const PlaylistEntry unnamed{"/u.m4a", 10.0, 0.0, 0.0, std::nullopt};
    // An absent name leaves the key out instead of writing null.
    EXPECT_FALSE(toJson(unnamed).contains("displayName"));
    EXPECT_EQ(readPlaylistEntry(bridge::JsonView(toJson(unnamed))), unnamed);
    const FocusOverride focus{0.25, 0.75};
    EXPECT_EQ(readFocusOverride(bridge::JsonView(toJson(focus))), focus);
    const DurationOverride duration{4.5};  // inSecs 0 is still written
    // Zero has to be written because the reader requires inSecs and reports KeyNotFound without
    // it.
    EXPECT_EQ(toJson(duration), (json{{"durationSecs", 4.5}, {"inSecs", 0.0}}));
    EXPECT_EQ(readDurationOverride(bridge::JsonView(toJson(duration))), duration);
}

}  // namespace
}  // namespace corvinelle::document

/*
 * Reads a project file into a ProjectDocument, writes it back as text and parses the dates inside
 * it, checking each step against fixed expectations. fullDocument() is the shared reference: the
 * fixture must decode to it, it must survive a round trip, and the refusal test spoils one field
 * of a fresh copy at a time. The golden comparison starts from the decoded fixture instead, so
 * that the spellings found in the file reach the encoder. Helpers record a failure and carry on
 * with an empty or default value, so one missing file or bad date can be followed by further
 * failures.
 */
#include "app/document/DocumentText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace corvinelle::document {
namespace {

using bridge::JsonError;
using Clock = ProjectDocument::Clock;
using namespace std::chrono_literals;

// CORVINELLE_SOURCE_DIR has to be defined by the build as a string literal, because it is joined
// to the path by literal concatenation.
const std::string fixtureDir = CORVINELLE_SOURCE_DIR "/tests/app/document/fixtures/";

// Binary mode keeps line endings as they are on disk, which the byte-for-byte golden comparison
// relies on. A file that cannot be opened is reported with its path and yields an empty text.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Judges by the path's ending alone and is case-sensitive, so the media named in the fixtures need
// not exist on disk.
bool isVideoByExtension(const std::string& path) { return path.ends_with(".mov") || path.ends_with(".mp4"); }

// A text that does not parse is reported as a failure and becomes the epoch, so callers never
// dereference an empty optional.
Clock::time_point utc(std::string_view text) {
    auto t = parseDocumentDate(text);
    EXPECT_TRUE(t.has_value()) << text;
    return t.value_or(Clock::time_point{});
}

// What fixtures/full.corvinelle holds. Texts are composed here; the file spells them decomposed.
ProjectDocument fullDocument() {
    using namespace looks;
    ProjectDocument d;
    d.version = 7;
    // savedAt starts as the moment of construction, so it has to be set here for two calls of this
    // function to give equal documents.
    d.savedAt = utc("2024-05-01T10:00:00Z");
    d.folders = {"/Users/ana/Trip", "/Volumes/CARD/DCIM"};
    d.mediaFiles = {"/m/a.mov", "/m/b.jpg"};
    d.excludedMediaPaths = {"/Users/ana/Trip/blurry.jpg"};
    d.playlist = {{"/music/morning.m4a", 187.5, 12.25, 150.0, "Morning"}, {"/music/evening.mp3", 95.0, 0.0, 0.0, std::nullopt}};
    // Set but empty, which for an optional field is another state than unset.
    d.selectedClipAssetPath = "";
    d.focusOverrides = {{"/m/b.jpg", {0.25, 0.75}}, {"/m/caf\xC3\xA9.jpg", {0.5, 0.125}}};
    // The first number is durationSecs, the second inSecs: 6.5 seconds, starting 2 seconds in.
    d.durationOverrides = {{"/m/a.mov", {6.5, 2.0}}};
    d.dynamics = 0.85;
    d.photoBorder = PhotoBorderStyle::white;  // stored as the older "softMatte"
    d.photoBorderWidth = 12.0;
    d.photoBorderOpacity = 0.5;
    d.photoTornEdge = PhotoTornEdgeStyle::rough;
    d.photoTornEdgeOpacity = 0.4;
    d.photoCurl = PhotoCurlStyle::subtle;
    d.photoShadow = PhotoShadowStyle::strong;
    d.entryGlow = EntryGlowStyle::none;
    d.windEffect = WindEffectStyle::gentle;
    d.windDirection = WindDirection::diagonalUp;
    d.lightLeak = LightLeakStyle::softColored;
    d.outputFormat = VideoOutputFormat::portrait4x5;
    d.mediaOrder = {"/m/b.jpg", "/m/a.mov"};
    d.lensEffects = {.lensFlare = false, .vignette = true, .bokehSubtle = true, .bokehSweep = false,
                     .bokehSparkle = true, .magicalSparkles = true, .random = false};
    d.endFadeToBlack = false;
    d.titleSlideEnabled = true;
    d.titleSlideText = "Caf\xC3\xA9 Flore";
    d.titleSlideRTL = true;
    d.titleSlideSettings = TitleSlideSettings{};
    d.titleSlideSettings.fontFamily = "Georgia";
    d.titleSlideSettings.fontSizePoints = 64.0;
    d.titleSlideSettings.textColorR = 0.9;
    d.titleSlideSettings.textColorG = 0.8;
    d.titleSlideSettings.textColorB = 0.7;
    d.titleSlideSettings.textColorA = 0.5;
    d.titleSlideSettings.alignment = TitleSlideAlignment::left;
    d.titleSlideSettings.animationEnabled = false;
    d.titleSlideSettings.decorationEnabled = false;
    d.titleSlideSettings.decorationStyle = TitleSlideDecorationStyle::line;
    d.deckOfCardsSettings = motion::deck::DeckOfCardsSettings(false, 6, 5);
    // "videoSoundEnabled": false adds the video of mediaFiles and mediaOrder, once.
    d.videoMutedPaths = {"/m/a.mov", "/m/z.mov"};
    return d;
}

// The predicate matters here: the fixture turns video sound off, so decoding asks it about the
// media. /m/a.mov joins the muted paths and /m/b.jpg does not, while /m/z.mov, which is in neither
// media list, comes from the file's own muted list.
TEST(DocumentText, FixtureReadsToTheExpectedDocument) {
    const ProjectDocument d = decode(readFile(fixtureDir + "full.corvinelle"), isVideoByExtension);
    EXPECT_EQ(d, fullDocument());
    // Read as spelled: canonical equality hides the decomposed bytes, so check one directly.
    EXPECT_EQ(d.titleSlideText, "Cafe\xCC\x81 Flore");
    EXPECT_TRUE(d.focusOverrides.contains("/m/cafe\xCC\x81.jpg"));
}

// The whole output is compared, so key order, spacing and number format are all fixed by the
// golden file. A deliberate change to the written form has to change that file too.
TEST(DocumentText, EncodingMatchesTheGoldenText) {
    const ProjectDocument d = decode(readFile(fixtureDir + "full.corvinelle"), isVideoByExtension);
    const std::string text = encode(d);
    EXPECT_EQ(text, readFile(fixtureDir + "full.golden.corvinelle"));
    // Never written: the two older keys, the unknown key, and the selection id this file lacks.
    for (const char* key : {"randomizeSlides", "videoSoundEnabled", "slideshowTheme", "selectedClipId"}) {
        // The quotes in the search make it match a complete JSON string, so a longer key that
        // merely contains the name is not mistaken for it.
        EXPECT_EQ(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
    }
}

TEST(DocumentText, DecodingTheEncodingGivesTheSameDocument) {
    ProjectDocument d = fullDocument();
    d.selectedClipId = "clip-7";
    // This entry has no display name in fullDocument(); an empty one exercises the other state of
    // the optional.
    d.playlist[1].displayName = "";
    // isVideo is not needed: the older key is never written.
    EXPECT_EQ(decode(encode(d), IsVideo{}), d);
    const ProjectDocument fresh;
    ProjectDocument wholeSeconds = fresh;
    // The text holds whole seconds only. A fresh document saved at 10:00:00.250 would be written
    // as 10:00:00Z and come back unequal, so the fraction is dropped first.
    wholeSeconds.savedAt = std::chrono::floor<std::chrono::seconds>(fresh.savedAt);
    EXPECT_EQ(decode(encode(wholeSeconds), IsVideo{}), wholeSeconds);
}

TEST(DocumentText, DatesInTheDocumentForm) {
    EXPECT_EQ(formatDocumentDate(utc("2024-02-29T23:59:59Z")), "2024-02-29T23:59:59Z");
    // The offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00Z, and below, 04:30 at -05:30
    // is 04:30 plus 5:30, again 10:00Z.
    EXPECT_EQ(utc("2024-05-01T12:00:00+02:00"), utc("2024-05-01T10:00:00Z"));
    EXPECT_EQ(utc("2024-05-01T04:30:00-05:30"), utc("2024-05-01T10:00:00Z"));
    EXPECT_EQ(utc("1970-01-01T00:00:00Z"), Clock::time_point{});
    EXPECT_EQ(utc("1969-12-31T23:59:59Z"), Clock::time_point{} - 1s);

    // Floored, never rounded, to whole seconds, before 1970 too.
    EXPECT_EQ(formatDocumentDate(Clock::time_point{} + 999ms), "1970-01-01T00:00:00Z");
    // Truncating toward zero would turn -1 ns into second 0 and print 1970; flooring gives second
    // -1.
    EXPECT_EQ(formatDocumentDate(Clock::time_point{} - 1ns), "1969-12-31T23:59:59Z");
    // The clock's whole range has a four-digit year.
    EXPECT_TRUE(formatDocumentDate(Clock::time_point::max()).has_value());
    EXPECT_TRUE(formatDocumentDate(Clock::time_point::min()).has_value());

    // Each text must be refused, not adjusted to a nearby date. The last two lie just outside a
    // signed 64-bit count of nanoseconds from 1970, which runs from 1677-09-21T00:12:43Z to
    // 2262-04-11T23:47:16Z; converting them without a range check would overflow.
    for (const char* text : {
             "2023-02-29T00:00:00Z",       // not a leap year
             "1900-02-29T00:00:00Z",       // nor a century
             "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z", "2024-00-10T00:00:00Z",
             "2024-05-01T24:00:00Z", "2024-05-01T10:60:00Z", "2024-05-01T10:00:60Z",
             "2024-05-01T10:00:00.5Z",     // no fractions
             "2024-05-01T10:00:00",        // no zone
             "2024-05-01 10:00:00Z", "2024-05-01t10:00:00Z", "2024-05-01T10:00:00z",
             "2024-05-01T10:00:00+0200", "2024-05-01T10:00:00+24:00", "2024-05-01T10:00:00+02:60",
             "2024-05-01T10:00:00Z ", " 2024-05-01T10:00:00Z", "+2024-05-01T10:00:00Z",
             "2024-5-01T10:00:00Z", "2024-05-01T10:00:0xZ", "yesterday", "",
             "2262-04-12T00:00:00Z",       // past what the clock holds
             "1677-09-21T00:00:00Z",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseDocumentDate(text).has_value());
    }
}

TEST(DocumentText, EncodingRefusesValuesWithoutJsonText) {
    // JSON has no literal for NaN or infinity, and the bytes FF and FE never occur in UTF-8. Each
    // case spoils a single field, so the reported path can only come from that field, including
    // its list index or its parent object.
    const struct { const char* what; void (*spoil)(ProjectDocument&); const char* path; } cases[] = {
        {"NaN energy", [](ProjectDocument& d) { d.dynamics = std::numeric_limits<double>::quiet_NaN(); },
         "dynamics"},
        {"infinite track length",
         [](ProjectDocument& d) { d.playlist[0].duration = std::numeric_limits<double>::infinity(); },
         "playlist[0].duration"},
        {"file name that is not UTF-8", [](ProjectDocument& d) { d.folders[1] = "/photos/\xFF\xFE"; }, "folders[1]"},
        {"NaN in the title settings",
         [](ProjectDocument& d) { d.titleSlideSettings.textColorR = std::numeric_limits<double>::quiet_NaN(); },
         "titleSlideSettings.textColorR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectDocument d = fullDocument();
        c.spoil(d);
        // A plain try block is used because the kind and path of the error are checked as well as
        // its type. ADD_FAILURE does not stop the test, so the remaining cases still run.
        try {
            encode(d);
            ADD_FAILURE() << "encoded";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.kind(), JsonError::Kind::Unencodable);
            EXPECT_EQ(e.path(), c.path) << e.what();
        }
    }
}

}  // namespace
}  // namespace corvinelle::document

/*
 * Checks how a playlist item works out its playable span, its identity and the name it shows, and
 * that an AudioTrackRange built from an item has a minimum length. The span and equality tests are
 * tables of plain numbers and touch no media files, because they hand the item a name. The
 * DisplayName tests write small audio files with chosen tags, then compare resolveDisplayName()
 * with the name a new item gives itself.
 */
#include "app/bridge/PlaylistItem.h"

#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace corvinelle::bridge {
namespace {

namespace fs = std::filesystem;
using testsupport::AudioContainer;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Giving a display name keeps the constructor from looking for a title in the file, so the path
// need not exist.
PlaylistItem named(double duration, double in, double out) {
    return PlaylistItem("/music/track.m4a", duration, in, out, {}, QString("Track"));
}

TEST(PlaylistItem, UsableSpanClampsTheInPointAndIgnoresOutPointsNotAfterIt) {
    const struct {
        const char* name;
        double duration, in, out;
        // The out point counts only if it lies after the in point, and is capped at the duration;
        // otherwise the track's end is used. The usable length is that end minus the in point,
        // with negative in points taken as 0 and a floor of 0.001. For in 30 and out 20 the end is
        // 180 and the length 150; for in 200 the difference is -20, so the floor applies.
        double effectiveOut, usable;
        // The label drops fractions of a second, so the 0.001 floor reads "0:00".
        const char* label;
    } cases[] = {
        {"whole track", 180, 0, 0, 180, 180, "3:00"},
        {"in and out", 180, 30, 90, 90, 60, "1:00"},
        {"out before in plays to the end", 180, 30, 20, 180, 150, "2:30"},
        {"out equal to in plays to the end", 180, 30, 30, 180, 150, "2:30"},
        {"out beyond the end", 180, 0, 500, 180, 180, "3:00"},
        {"negative in counts as 0", 180, -5, 0, 180, 180, "3:00"},
        {"negative in with an out point", 180, -5, 60, 60, 60, "1:00"},
        {"in beyond the end", 180, 200, 0, 180, 0.001, "0:00"},
        {"NaN duration", kNaN, 0, 0, kNaN, 0.001, "0:00"},
        {"NaN in point passes through the clamp", 180, kNaN, 90, 180, 0.001, "0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaylistItem item = named(c.duration, c.in, c.out);
        // NaN compares unequal even to itself, so the usual comparison would fail on a correct
        // result.
        if (std::isnan(c.effectiveOut)) {
            EXPECT_TRUE(std::isnan(item.effectiveOutSecs()));
        } else {
            EXPECT_DOUBLE_EQ(item.effectiveOutSecs(), c.effectiveOut);
        }
        EXPECT_DOUBLE_EQ(item.usableDuration(), c.usable);
        EXPECT_EQ(item.usableDurationLabel(), c.label);
    }
}

TEST(PlaylistItem, EqualityIgnoresNameAndPeakValuesButNotPeakCountOrTheSpan) {
    const PlaylistItem base("/music/a.m4a", 180, 10, 90, {0.1f, 0.5f, 0.9f}, QString("A"));
    const struct {
        const char* name;
        // Changes a copy of base in place. The last two cases rebuild the item because they need
        // another path or id; they pass three zero peaks, the same count as base, so the peaks
        // can't be what makes the items differ.
        std::function<void(PlaylistItem&)> change;
        bool equal;
    } cases[] = {
        {"copy", [](PlaylistItem&) {}, true},
        {"renamed", [](PlaylistItem& i) { i.displayName = "B"; }, true},
        {"new peak values", [](PlaylistItem& i) { i.waveform = {1.f, 1.f, 1.f}; }, true},
        {"one peak more", [](PlaylistItem& i) { i.waveform.push_back(0.f); }, false},
        {"other in point", [](PlaylistItem& i) { i.musicInSecs = 11; }, false},
        {"other out point", [](PlaylistItem& i) { i.musicOutSecs = 91; }, false},
        {"other duration", [](PlaylistItem& i) { i.duration = 181; }, false},
        {"other url",
         [](PlaylistItem& i) { i = PlaylistItem(i.id(), "/music/b.m4a", 180, 10, 90, {0, 0, 0}, QString("A")); },
         false},
        {"other id",
         [](PlaylistItem& i) { i = PlaylistItem("/music/a.m4a", 180, 10, 90, {0, 0, 0}, QString("A")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaylistItem changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal);
        // Asked both ways round, since equality must be symmetric.
        EXPECT_EQ(base == changed, c.equal);
        // The hash has to match whenever the id does, even for items that compare unequal, such as
        // the one with an extra peak. Editing the span, the name or the peaks thus leaves an
        // item's hash as it was.
        if (changed.id() == base.id()) {
            EXPECT_EQ(qHash(changed), qHash(base));
            EXPECT_EQ(std::hash<PlaylistItem>{}(changed), std::hash<PlaylistItem>{}(base));
        }
    }

    // With a NaN duration an item doesn't even equal its own copy, so a search by equality can't
    // find it.
    PlaylistItem nan = base;
    nan.duration = kNaN;
    const PlaylistItem nanCopy = nan;
    EXPECT_FALSE(nan == nanCopy);
}

TEST(PlaylistItem, NewItemsGetDistinctIdsAndKeepAGivenOne) {
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(PlaylistItem(id, "/m/a.m4a", 1).id(), id);
    // Two items built from the same arguments are still two entries, as when one track is listed
    // twice.
    EXPECT_NE(PlaylistItem("/m/a.m4a", 1).id(), PlaylistItem("/m/a.m4a", 1).id());
    EXPECT_FALSE(PlaylistItem("/m/a.m4a", 1).id().isNull());
}

TEST(AudioTrackRange, DurationIsAtLeastOneMillisecond) {
    const PlaylistItem item = named(180, 0, 0);
    // A reversed, empty or NaN range gets the floor instead of a negative or NaN length: 10 to 5
    // would give -5 and becomes 0.001. The last case shows that a positive length is raised too,
    // from 0.0005 to 0.001.
    const struct {
        double start, end, duration;
    } cases[] = {{0, 2.5, 2.5}, {10, 5, 0.001}, {10, 10, 0.001}, {0, kNaN, 0.001}, {3, 3.0005, 0.001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " .. " << c.end);
        const AudioTrackRange range(item, c.start, c.end);
        EXPECT_DOUBLE_EQ(range.duration(), c.duration);
        EXPECT_EQ(range.id(), item.id());
    }
}

class DisplayName : public testing::Test {
protected:
    void SetUp() override {
        // One folder per test, emptied first: tests may run in parallel processes.
        dir_ = fs::path(CORVINELLE_TEST_TMP) / "bridge-display-name" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftovers of an earlier run would otherwise be read as this run's files; a folder that
        // doesn't exist yet is no error here.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Builds a name of the generated form, "drop-" and a UUID without braces. The extension is
    // passed with its dot, or empty for none.
    static std::string dropName(const std::string& extension) {
        const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        return "drop-" + uuid + extension;
    }
    fs::path dir_;
};

TEST_F(DisplayName, GeneratedDropCopiesShowTheirTitleOrAlbumWithTheirExtension) {
    // Chooses what is put at the path before the name is resolved; Missing leaves nothing there.
    enum class Content { M4a, Flac, Text, Missing };
    const std::string titled = dropName(".m4a");
    const std::string blankTitle = dropName(".m4a");
    const std::string untagged = dropName(".m4a");
    const std::string bare = dropName("");
    const std::string flac = dropName(".flac");
    const std::string wideSpace = dropName(".m4a");
    const std::string missing = dropName(".m4a");
    const std::string text = dropName(".mp3");
    // Built by hand because dropName() gives lower-case digits; the UUID must be recognised in
    // upper case as well.
    const std::string upper = "drop-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".m4a";
    const struct {
        std::string file;
        Content content;
        testsupport::Tags tags;
        // The trimmed title comes first, then the album if the title is blank, then the file name
        // itself if there is no tag to read. The file's own extension is added to a tag, so " My
        // Song\n" becomes "My Song.m4a". A name not of the generated form, such as song.m4a, is
        // shown unchanged whatever its tags say.
        QString shown;
    } cases[] = {
        {titled, Content::M4a, {{"title", " My Song\n"}, {"album", "Road Trip"}}, "My Song.m4a"},
        {blankTitle, Content::M4a, {{"title", " \n\t "}, {"album", "Road Trip"}}, "Road Trip.m4a"},
        {untagged, Content::M4a, {}, QString::fromStdString(untagged)},
        {bare, Content::M4a, {{"title", "My Song"}}, "My Song"},
        {"song.m4a", Content::M4a, {{"title", "My Song"}}, "song.m4a"},
        {upper, Content::M4a, {{"title", "Loud"}}, "Loud.m4a"},
        {flac, Content::Flac, {{"TITLE", "Cello Suite"}, {"ALBUM", "Bach"}}, "Cello Suite.flac"},
        // Unicode white space (ideographic space, line separator) is trimmed too.
        {wideSpace, Content::M4a, {{"title", "\u3000Caf\u00e9\u2028"}}, QString::fromUtf8("Caf\u00e9.m4a")},
        {missing, Content::Missing, {}, QString::fromStdString(missing)},
        {text, Content::Text, {}, QString::fromStdString(text)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = dir_ / c.file;
        // A fresh tone for each case, so the Flac container set below doesn't carry over to the
        // next one.
        testsupport::ToneFile tone;
        tone.containerTags = c.tags;
        switch (c.content) {
        case Content::M4a: testsupport::writeToneFile(path, tone); break;
        case Content::Flac:
            tone.container = AudioContainer::Flac;
            testsupport::writeToneFile(path, tone);
            break;
        case Content::Text: testsupport::writeBytesFile(path, "not a media file\n"); break;
        case Content::Missing: break;
        }
        EXPECT_EQ(PlaylistItem::resolveDisplayName(path), c.shown);
        // A new item without a name resolves it the same way.
        EXPECT_EQ(PlaylistItem(path, 0.2).displayName, c.shown);
    }
}

TEST_F(DisplayName, AGivenNameIsKeptWithoutReadingTheFile) {
    const fs::path path = dir_ / dropName(".m4a");
    testsupport::ToneFile tone;
    // The tag makes a lookup visible: if the file were read, the name would come from "Tagged".
    tone.containerTags = {{"title", "Tagged"}};
    testsupport::writeToneFile(path, tone);
    EXPECT_EQ(PlaylistItem(path, 0.2, 0, 0, {}, QString("Mine")).displayName, "Mine");
    // Even a null QString counts as a given name and is kept as empty text; only leaving the
    // argument out starts the lookup.
    EXPECT_EQ(PlaylistItem(path, 0.2, 0, 0, {}, QString()).displayName, "");
}

}  // namespace
}  // namespace corvinelle::bridge

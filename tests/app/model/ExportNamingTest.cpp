/*
 * Checks the way from a text to an export file name, and from a video layer to the stretch of
 * sound it contributes. Names are cleaned first, then a suggestion falls back from title to
 * project to a fixed text, and a destination falls back to the proposal it is given. For the
 * sound, `videoLayer` builds the input and the segment is compared with fixed numbers or with the
 * deck window computed for the same card.
 */
#include "app/model/ExportNaming.h"

#include "app/model/AppModel.h"
#include "app/motion/DeckSound.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;

TEST(ExportNaming, SanitisingMakesATextSafeAsAFileBaseName) {
    // Both samples are one visible character made of several QChars. After 79 letters they must
    // survive whole as the 80th, so the limit counts visible characters and never splits one.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");  // one flag, two scalars
    const QString accented = QStringLiteral("e") + QChar(0x0301);
    const struct {
        QString in, out;
    } cases[] = {
        {"Summer / Beach?", "Summer Beach"},
        {"Day one\nDay two", "Day one Day two"},
        {"Day one\r\nDay two\rthree", "Day one Day two three"},
        {"  Holiday.MP4  ", "Holiday"},
        {"Trip.mp4.mp4", "Trip.mp4"},
        {"???***", ""},
        {"a\u200Bb", "a b"},
        {QStringLiteral("a") + QString::fromUcs4(U"\U000E0001") + "b", "a b"},
        {"a:b|c<d>e\"f%g\\h", "a b c d e f g h"},
        {"\u00A0 spaced   out \u3000", "spaced out"},
        {QString(100, 'x'), QString(80, 'x')},
        {QString(79, 'x') + " and more", QString(79, 'x') + " "},
        {QString(79, 'x') + accented + "z", QString(79, 'x') + accented},
        {QString(79, 'x') + flag + "z", QString(79, 'x') + flag},
    };
    // Only one extension is taken off, so "Trip.mp4.mp4" keeps its first. The case ending in a
    // space shows that trimming comes before the cut to 80.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(ExportNaming::sanitizeExportFileBaseName(c.in), c.out);
    }
}

TEST(ExportNaming, TheProposalPrefersTheTitleThenTheProjectThenUntitled) {
    EXPECT_EQ(ExportNaming::suggestedBaseName(true, "Summer / Beach?", "Project"), "Summer Beach");
    EXPECT_EQ(ExportNaming::suggestedBaseName(false, "Summer", "My Project"), "My Project");
    // A title of which cleaning leaves nothing counts as missing, just like an empty one.
    EXPECT_EQ(ExportNaming::suggestedBaseName(true, "???", "My Project"), "My Project");
    EXPECT_EQ(ExportNaming::suggestedBaseName(true, "", "///"), "Untitled Memory");
}

TEST(ExportNaming, TheDestinationTakesTheFolderAndASafeName) {
    const fs::path dir = "/movies";
    // A name equal to "corvinelle" in any case, or to the app name passed as the last argument, is
    // replaced by the proposal, as is one that cleans to nothing. A path without a folder lands in
    // the home folder.
    const struct {
        fs::path chosen;
        fs::path out;
    } cases[] = {
        {dir / "  Holiday.MP4 ", dir / "Holiday.mp4"},
        {dir / "Trip?", dir / "Trip.mp4"},
        {dir / "???", dir / "Proposal.mp4"},
        {dir / "corvinelle", dir / "Proposal.mp4"},
        {dir / "CORVINELLE.MP4", dir / "Proposal.mp4"},
        {dir / "MyApp", dir / "Proposal.mp4"},
        {dir / "Corvinelle.mp4", dir / "Proposal.mp4"},
        {dir / ".mp4", dir / "Proposal.mp4"},
        {dir / "Trip.mp4.mp4", dir / "Trip.mp4"},
        {"Alone", fs::path(QDir::homePath().toStdString()) / "Alone.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        EXPECT_EQ(ExportNaming::destination(c.chosen, "Proposal", "MyApp"), c.out);
    }
}

bridge::LayerDTO videoLayer(double start, double end, std::int64_t count = 0, std::int64_t index = 0,
                            const char* kind = "crossfade_depth") {
    bridge::LayerDTO l;
    l.asset_path = "/v.mp4";
    l.start_secs = start;
    l.end_secs = end;
    // Not zero, so a segment that lost the layer's in point would show.
    l.media_in_secs = 1.25;
    l.deckStackCount = count;
    l.deckStackIndex = index;
    l.transition_in = bridge::TransitionParamsDTO{};
    l.transition_in->kind = kind;
    return l;
}

TEST(ExportNaming, VideoSoundSegmentsFollowTheLayerOrItsDeckWindow) {
    const auto plain = AppModel::videoAudioSegment(videoLayer(2, 6), "/copy.m4a");
    ASSERT_TRUE(plain);
    // The layer from 2 to 6 gives a start of 2 and a duration of 4; the path is the one passed in,
    // not the layer's own.
    EXPECT_EQ(*plain, (movie::VideoAudioSegment{"/copy.m4a", 2, 1.25, 4, 0, 0}));
    // An empty layer still gets a millisecond, so the duration is never zero here.
    EXPECT_EQ(AppModel::videoAudioSegment(videoLayer(3, 3), "/v.mp4")->duration, 0.001);
    // A deck kind with fewer than three cards is an ordinary layer.
    EXPECT_EQ(AppModel::videoAudioSegment(videoLayer(2, 6, 2, 1, "deck_of_cards"), "/v.mp4")->fadeInSecs, 0.0);

    const auto card = AppModel::videoAudioSegment(videoLayer(10, 19, 3, 1, "deck_of_cards"), "/v.mp4");
    const auto window = motion::deck::videoAudioWindow(1, 9, 3);
    ASSERT_TRUE(card && window);
    // Window times count from the layer's start, hence the added 10. The in point stays at 1.25
    // although the sound starts at the window.
    EXPECT_DOUBLE_EQ(card->timelineStart, 10 + window->presentStart);
    EXPECT_EQ(card->mediaIn, 1.25);
    EXPECT_DOUBLE_EQ(card->duration, window->audibleDuration());
    EXPECT_EQ(card->fadeInSecs, 0.5);
    EXPECT_EQ(card->fadeOutSecs, 0.5);
    // A card whose window is too short to sound gets none.
    int silent = 0;
    for (const double length : {0.0005, 0.01, 0.5, 2.0, 9.0}) {
        SCOPED_TRACE(length);
        const bool sounds = motion::deck::videoAudioWindow(2, length, 3).has_value();
        silent += !sounds;
        EXPECT_EQ(AppModel::videoAudioSegment(videoLayer(0, length, 3, 2, "deck_of_cards"), "/v.mp4").has_value(), sounds);
    }
    // Makes sure the lengths above include at least one silent card; otherwise the loop would not
    // test the missing segment.
    EXPECT_GT(silent, 0);
}

}  // namespace
}  // namespace corvinelle::model

/*
 * Checks decorate, which turns runs of slides in a timeline into stacks of cards, clears the marks
 * of an earlier grouping and recomputes the total. The cards of a stack share one window length
 * and overlap fully, so they play at the same time, and the overlap of the clip after them is
 * limited. The helpers build timelines of plain photos, collect card positions while checking the
 * stack indexes, and print a timeline so that two can be compared.
 */
#include "app/motion/DeckGrouping.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/looks/TitleSlide.h"
#include "app/motion/TimelineMath.h"
#include "tests/app/motion/TimelineFixtures.h"

namespace corvinelle::motion::deck {
namespace {

// The kind has to match exactly, including case, and the count has to be at least 3.
// isDeckTransition looks at the kind alone, so the two answers differ for a deck_of_cards clip
// with a count of 2.
TEST(DeckGrouping, ACardNeedsTheDeckKindAndAStackOfThree) {
    EXPECT_EQ(transitionKind, "deck_of_cards");
    const struct { const char* kind; std::int64_t count; bool card; } cases[] = {
        {"deck_of_cards", 3, true},  {"deck_of_cards", 5, true},   {"deck_of_cards", 2, false},
        {"deck_of_cards", 0, false}, {"deck_of_cards", -4, false}, {"deck_flip", 4, false},
        {"Deck_of_cards", 4, false}, {"", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " x" << c.count);
        bridge::ClipDTO clip = testing::clip("c", "/c", 4.0, 1.0, c.kind);
        clip.deckStackCount = c.count;
        EXPECT_EQ(isDeckClip(clip), c.card);
        EXPECT_EQ(isDeckTransition(c.kind), std::string_view(c.kind) == "deck_of_cards");
    }
}

// `count` photos of 5 s with 1 s overlaps, after an optional title clip.
bridge::TimelineDTO photos(int count, bool withTitle = false) {
    std::vector<bridge::ClipDTO> clips;
    if (withTitle) {
        clips.push_back(testing::clip(std::string(looks::TitleSlide::clipId), std::string(looks::TitleSlide::assetPath),
                                      4.0, 0.0, "crossfade_depth"));
    }
    for (int i = 0; i < count; ++i) {
        clips.push_back(testing::clip("c" + std::to_string(i), "/p/" + std::to_string(i) + ".jpg", 5.0, 1.0));
    }
    // None of the photo timelines adds up to 999 s, so a total that still reads 999 after decorate
    // was not recomputed.
    return testing::timeline(std::move(clips), 999.0);
}

// Timeline positions of the cards, with their stack indices checked along the way.
std::vector<std::size_t> cardPositions(const bridge::TimelineDTO& t) {
    std::vector<std::size_t> out;
    std::int64_t expectedIndex = 0;
    for (std::size_t i = 0; i < t.clips.size(); ++i) {
        if (!isDeckClip(t.clips[i])) {
            EXPECT_EQ(t.clips[i].deckStackCount, 0) << i;
            continue;
        }
        EXPECT_EQ(t.clips[i].deckStackIndex, expectedIndex) << i;
        // For a stack of 4 the expected index runs 0, 1, 2, 3 and back to 0, so the next group
        // must start afresh. isDeckClip has already required a count of 3 or more, so the
        // remainder is defined.
        expectedIndex = (expectedIndex + 1) % t.clips[i].deckStackCount;
        out.push_back(i);
    }
    return out;
}

std::string describe(const bridge::TimelineDTO& t) {
    std::ostringstream os;
    // Fifteen significant digits let a small drift in the times show, where the default of six
    // would round it away.
    os.precision(15);
    for (const bridge::ClipDTO& c : t.clips) {
        os << c.id << ' ' << c.transition << ' ' << c.transition_secs << ' ' << c.duration_secs << ' '
           << c.deckStackCount << '/' << c.deckStackIndex << '\n';
    }
    os << "total " << t.total_duration_secs;
    return os.str();
}

// Counting restarts after a group: with 10 photos, every 2 and stack 3, clips 0 and 1 are
// ordinary, 2 to 4 are cards, 5 and 6 ordinary, 7 to 9 cards. A group needs its full stack: 7
// photos with every 4 leave three after the first four, one too few for a stack of 4, so there are
// no cards.
TEST(DeckGrouping, GroupsFollowEveryNOrdinarySlides) {
    using Positions = std::vector<std::size_t>;
    const struct { int photos; bool title; std::int64_t every, stack; Positions cards; } cases[] = {
        {8, false, 4, 4, {4, 5, 6, 7}},
        {7, false, 4, 4, {}},
        {20, false, 4, 4, {4, 5, 6, 7, 12, 13, 14, 15}},  // 16...19 too few for another group
        {10, false, 2, 3, {2, 3, 4, 7, 8, 9}},
        {2, false, 2, 3, {}},                        // fewer than a stack
        {8, true, 4, 4, {5, 6, 7, 8}},               // the title clip is not counted
        {8, false, 1, 2, {2, 3, 4}},                 // limited to every 2, stack 3
        {40, false, 20, 9, {12, 13, 14, 15, 16, 29, 30, 31, 32, 33}},  // every 12, stack 5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.photos << " photos" << (c.title ? " after a title" : "") << ", every "
                                          << c.every << ", stack " << c.stack);
        const bridge::TimelineDTO out = decorate(photos(c.photos, c.title), DeckOfCardsSettings(true, c.every, c.stack));
        EXPECT_EQ(cardPositions(out), c.cards);
        EXPECT_NE(out.total_duration_secs, 999.0);
    }
}

TEST(DeckGrouping, CardsShareTheWindowAndStartTogether) {
    // Every 2, stack 4: the cards are clips 2...5, of 4, 5, 6 and 5 s.
    bridge::TimelineDTO t = photos(7);
    const std::vector<double> durations{5, 5, 4, 5, 6, 5, 5};
    for (std::size_t i = 0; i < t.clips.size(); ++i) t.clips[i].duration_secs = durations[i];
    t.clips[6].transition_secs = 0.2;

    const bridge::TimelineDTO out = decorate(t, DeckOfCardsSettings(true, 2, 4));
    ASSERT_EQ(cardPositions(out), (std::vector<std::size_t>{2, 3, 4, 5}));
    for (std::size_t i = 2; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.clips[i].transition, "deck_of_cards");
        EXPECT_EQ(out.clips[i].deckStackCount, 4);
        EXPECT_NEAR(out.clips[i].duration_secs, 11.03, 1e-9);  // mean 5 s
        // The first card overlaps the clip before it by 1.08 s. The later ones overlap their
        // predecessor by the whole window, which puts their start at the same moment.
        EXPECT_NEAR(out.clips[i].transition_secs, i == 2 ? 1.08 : 11.03, 1e-9);
    }
    // The clip after the group had 0.2 s and is raised to the lower limit, while its kind and
    // length stay.
    EXPECT_EQ(out.clips[6].transition_secs, 0.35);
    EXPECT_EQ(out.clips[6].transition, "ken_burns_subject");
    EXPECT_EQ(out.clips[6].duration_secs, 5.0);

    // Clips 0 and 1 end at 9 s; the cards start 1.08 s earlier and end one window later; the
    // last clip overlaps them by 0.35 s.
    const auto ranges = TimelineMath::ranges(out);
    for (std::size_t i = 2; i <= 5; ++i) {
        EXPECT_NEAR(ranges[i].start, 7.92, 1e-9);
        EXPECT_NEAR(ranges[i].end, 18.95, 1e-9);
    }
    // The last clip starts at 18.95 - 0.35 = 18.6 s and lasts 5 s, so the total is 23.6 s.
    EXPECT_NEAR(out.total_duration_secs, 18.95 - 0.35 + 5.0, 1e-9);
}

TEST(DeckGrouping, TheClipAfterAGroupOverlapsItBy035To12Seconds) {
    // NaN compares false with both limits, so a plain clamp would let it through; it has to come
    // out as the lower limit.
    const struct { double overlap, limited; } cases[] = {{0.2, 0.35}, {1.5, 1.2}, {0.8, 0.8}, {-1.0, 0.35}, {NAN, 0.35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overlap);
        bridge::TimelineDTO t = photos(6);
        t.clips[5].transition_secs = c.overlap;
        const bridge::TimelineDTO out = decorate(t, DeckOfCardsSettings(true, 2, 3));
        ASSERT_EQ(cardPositions(out), (std::vector<std::size_t>{2, 3, 4}));
        EXPECT_EQ(out.clips[5].transition_secs, c.limited);
    }
    // Clips before a group and after the next one are left as they are.
    bridge::TimelineDTO t = photos(8);
    // Both values lie outside 0.35 to 1.2, so a limit applied to the wrong clip would show. The
    // cards are clips 2 to 4, which makes clip 5 the one that is limited.
    t.clips[1].transition_secs = 0.1;
    t.clips[7].transition_secs = 2.5;
    const bridge::TimelineDTO out = decorate(t, DeckOfCardsSettings(true, 2, 3));
    EXPECT_EQ(out.clips[1].transition_secs, 0.1);
    EXPECT_EQ(out.clips[7].transition_secs, 2.5);
}

TEST(DeckGrouping, OldMarksAreClearedAndTheTotalRecomputedEvenWhenDisabled) {
    bridge::TimelineDTO t = photos(5);
    for (std::size_t i = 1; i <= 3; ++i) {  // an old group of three 7.53 s cards
        t.clips[i].transition = "deck_of_cards";
        t.clips[i].transition_secs = i == 1 ? 1.08 : 7.53;
        t.clips[i].duration_secs = 7.53;
        t.clips[i].deckStackCount = 3;
        t.clips[i].deckStackIndex = static_cast<std::int64_t>(i - 1);
    }
    t.clips[4].transition = "crossfade_depth";  // a count without the kind
    t.clips[4].transition_secs = 0.9;
    t.clips[4].deckStackCount = 4;
    t.clips[4].deckStackIndex = 2;
    t.clips[0].deckStackIndex = 3;  // an index alone is no mark

    const bridge::TimelineDTO out = decorate(t, DeckOfCardsSettings(false, 2, 3));
    for (std::size_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.clips[i].transition, "ken_burns_subject");
        // A cleared card gets a fixed overlap of 1.5 s, not the 1 s that photos() gave it before
        // it was marked.
        EXPECT_EQ(out.clips[i].transition_secs, 1.5);
        EXPECT_EQ(out.clips[i].deckStackCount, 0);
        EXPECT_EQ(out.clips[i].deckStackIndex, 0);
        EXPECT_EQ(out.clips[i].duration_secs, 7.53);  // the window stays until the caller restores it
    }
    EXPECT_EQ(out.clips[4].transition, "crossfade_depth");
    // Clip 4 had a count but an ordinary kind, so just its count and index are reset and its own
    // overlap stays.
    EXPECT_EQ(out.clips[4].transition_secs, 0.9);
    EXPECT_EQ(out.clips[4].deckStackCount, 0);
    EXPECT_EQ(out.clips[4].deckStackIndex, 0);
    EXPECT_EQ(out.clips[0].deckStackIndex, 3);
    // 0...5, 3.5...11.03, 9.53...17.06, 15.56...23.09, then 22.19...27.19.
    EXPECT_NEAR(out.total_duration_secs, 27.19, 1e-9);

    // A timeline without clips keeps its total.
    EXPECT_EQ(decorate(testing::timeline({}, 12.5), DeckOfCardsSettings{}).total_duration_secs, 12.5);
}

TEST(DeckGrouping, DecoratingAgainWithRestoredDurationsChangesNothing) {
    bridge::TimelineDTO t = photos(20, true);
    for (std::size_t i = 0; i < t.clips.size(); ++i) t.clips[i].duration_secs = 3.0 + static_cast<double>(i % 4);
    const DeckOfCardsSettings settings(true, 3, 5);
    const bridge::TimelineDTO once = decorate(t, settings);

    bridge::TimelineDTO restored = once;
    // The window is derived from the mean length of the cards, so the slides' own lengths must go
    // back in first; otherwise the window itself would be averaged and the result would change.
    // The old marks stay in place, which shows that they do not disturb the new grouping.
    for (std::size_t i = 0; i < t.clips.size(); ++i) restored.clips[i].duration_secs = t.clips[i].duration_secs;
    EXPECT_EQ(describe(decorate(restored, settings)), describe(once));
    // The title at 0 is not counted, so 1 to 3 are ordinary, 4 to 8 cards, 9 to 11 ordinary and 12
    // to 16 cards. After 17 to 19, clip 20 alone cannot fill a stack of 5.
    EXPECT_EQ(cardPositions(once), (std::vector<std::size_t>{4, 5, 6, 7, 8, 12, 13, 14, 15, 16}));
}

}  // namespace
}  // namespace corvinelle::motion::deck

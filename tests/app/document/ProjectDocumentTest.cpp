/*
 * Defines when two documents are equal: texts and map keys by canonical Unicode equivalence,
 * numbers by value, and the save time included. The first test covers the text functions on their
 * own; the others change a copy of a document in one respect at a time and compare. Copies matter,
 * because a document built separately gets a savedAt of its own.
 */
#include "app/document/ProjectDocument.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "app/document/UnicodeText.h"

namespace corvinelle::document {
namespace {

const std::string composedE = "caf\xC3\xA9";      // U+00E9
const std::string decomposedE = "cafe\xCC\x81";   // e + U+0301

TEST(UnicodeText, CanonicalEquivalenceAndItsLimits) {
    // Valid texts are equal when their canonical forms agree, without folding case or
    // compatibility characters. If either text is not valid UTF-8, the raw bytes are compared, so
    // two different broken file names never count as one.
    const struct { std::string a, b; bool equal; } cases[] = {
        {"/m/a.jpg", "/m/a.jpg", true},
        {"/m/a.jpg", "/m/A.jpg", false},  // no case folding
        {composedE, decomposedE, true},
        {"\xE2\x84\xAB", "\xC3\x85", true},     // ANGSTROM SIGN is canonically A WITH RING
        {"\xEF\xAC\x81", "fi", false},          // the fi ligature is only compatibility-equivalent
        {"\xFF", "\xFE", false},                // invalid bytes would both decode to U+FFFD
        {"\xFF", "\xFF", true},
        {"a\xFF" "e\xCC\x81", "a\xFF\xC3\xA9", false},  // invalid: bytes decide
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal);
        EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal);
    }
    EXPECT_EQ(nfcForm(decomposedE), composedE);
    // Text with invalid bytes comes back unchanged instead of having them replaced, which would
    // merge different names.
    EXPECT_EQ(nfcForm("\xFF/x"), "\xFF/x");
}

ProjectDocument sampleDocument() {
    ProjectDocument d;
    d.folders = {"/photos/" + composedE};
    d.playlist = {{.path = "/music/a.m4a", .duration = 60, .displayName = composedE}};
    // "cafex" sorts before "café" composed and after it decomposed (0x78 between 0x65 and 0xC3).
    d.focusOverrides = {{"/photos/" + composedE, {0.25, 0.5}}, {"/photos/cafex", {0.1, 0.9}}};
    d.durationOverrides = {{"/photos/" + composedE + ".mov", {4.0, 1.5}}};
    d.titleSlideText = composedE;
    return d;
}

TEST(ProjectDocumentEquality, TextsAndMapKeysCompareByCanonicalEquivalence) {
    const ProjectDocument a = sampleDocument();
    // A second call of sampleDocument() would carry its own savedAt and already differ, so b
    // starts as a copy.
    ProjectDocument b = a;
    EXPECT_EQ(a, b);
    b.titleSlideText = decomposedE;
    b.folders = {"/photos/" + decomposedE};
    b.playlist[0].displayName = decomposedE;
    // Same overrides, with one key in the other spelling: looking it up by bytes would find no
    // partner.
    b.focusOverrides = {{"/photos/" + decomposedE, {0.25, 0.5}}, {"/photos/cafex", {0.1, 0.9}}};
    b.durationOverrides = {{"/photos/" + decomposedE + ".mov", {4.0, 1.5}}};
    EXPECT_EQ(a, b);

    ProjectDocument c = a;
    // The keys match but their values are swapped, so each value must be compared with that of its
    // own key. The next case keeps the values and drops the accent, which makes it another key.
    c.focusOverrides = {{"/photos/" + decomposedE, {0.1, 0.9}}, {"/photos/cafex", {0.25, 0.5}}};
    EXPECT_NE(a, c);
    c.focusOverrides = {{"/photos/cafe", {0.25, 0.5}}, {"/photos/cafex", {0.1, 0.9}}};
    EXPECT_NE(a, c);

    ProjectDocument d = a;
    d.playlist[0].displayName.reset();
    EXPECT_NE(a, d);
    d = a;
    d.selectedClipId = "";  // present, although empty, differs from absent
    EXPECT_NE(a, d);
}

TEST(ProjectDocumentEquality, NumbersCompareByValue) {
    const ProjectDocument a = sampleDocument();
    ProjectDocument b = a;
    // Minus zero and zero differ in their bits but are equal as numbers, so a bytewise comparison
    // would fail here.
    b.dynamics = -0.0;
    ProjectDocument zero = a;
    zero.dynamics = 0.0;
    EXPECT_EQ(zero, b);

    ProjectDocument nan = a;
    nan.photoBorderWidth = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal even to itself, so a document holding one does not equal itself. This rules
    // out a shortcut that treats two references to the same object as equal, in a plain field and,
    // below, inside a map.
    EXPECT_FALSE(nan == nan);
    ProjectDocument nanInMap = a;
    nanInMap.focusOverrides.begin()->second.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nanInMap == nanInMap);

    // Nested settings and enumerations have to take part as well; each copy differs from the
    // sample in a single member.
    ProjectDocument deck = a;
    deck.deckOfCardsSettings.stackCount = 5;
    EXPECT_NE(a, deck);
    ProjectDocument lens = a;
    lens.lensEffects.vignette = true;
    EXPECT_NE(a, lens);
    ProjectDocument format = a;
    format.outputFormat = VideoOutputFormat::photo3x2;
    EXPECT_NE(a, format);
}

TEST(ProjectDocumentEquality, DocumentsBuiltAMomentApartDiffer) {
    const ProjectDocument first;
    // The pause makes sure the clock has moved on, as two documents built back to back could get
    // the same savedAt.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const ProjectDocument second;
    EXPECT_NE(first, second);
    // Copying the save time makes the two equal, which shows that it was their only difference.
    ProjectDocument same = second;
    same.savedAt = first.savedAt;
    EXPECT_EQ(first, same);
}

}  // namespace
}  // namespace corvinelle::document

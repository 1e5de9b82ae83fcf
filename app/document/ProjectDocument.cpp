/*
 * Decides whether two project documents, or two playlist entries, are equal. Texts go through
 * canonicallyEqual, alone or inside optionals, lists and map keys, while numbers, styles and
 * settings use their own ==. The document's operator joins these tests and reaches the entry's
 * operator through the playlist vector. Lists compare in order and paths as plain text, so no file
 * system is touched.
 */
#include "app/document/ProjectDocument.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "app/document/UnicodeText.h"

namespace corvinelle::document {

namespace {

bool sameText(const std::string& a, const std::string& b) { return canonicallyEqual(a, b); }

// An absent text differs from an empty one. Past the first test both are present or both absent,
// so looking at `a` alone is enough before dereferencing the two.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEqual(*a, *b);
}

// Passing both end iterators makes lists of different length unequal. Order and repeats count:
// {"a", "b"} differs from {"b", "a"}.
bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return canonicallyEqual(x, y); });
}

// Same keys under canonical equivalence, equal values under each. Keys nearly always match byte
// for byte, which needs no normalising; otherwise both maps are ordered by their keys' NFC forms
// and compared entry by entry. (A map holding two spellings of one key pairs them in byte order.)
template <class Value>
bool sameMap(const std::map<std::string, Value>& a, const std::map<std::string, Value>& b) {
    // Must come first: the std::equal calls below pass no end for the second range and rely on
    // equal sizes.
    if (a.size() != b.size()) return false;
    const bool sameKeyBytes = std::equal(a.begin(), a.end(), b.begin(),
                                         [](const auto& x, const auto& y) { return x.first == y.first; });
    if (sameKeyBytes) {
        return std::equal(a.begin(), a.end(), b.begin(),
                          [](const auto& x, const auto& y) { return x.second == y.second; });
    }
    using Entry = std::pair<std::string, const Value*>;
    // Maps iterate in byte order, which depends on the spelling: a decomposed "é" starts with the
    // byte of "e" and comes before "z", a composed one starts with 0xC3 and comes after it.
    // Sorting by NFC form lines both maps up. The entries point at values inside the maps, which
    // outlive them here.
    auto byComposedKey = [](const std::map<std::string, Value>& m) {
        std::vector<Entry> entries;
        entries.reserve(m.size());
        for (const auto& [key, value] : m) entries.emplace_back(nfcForm(key), &value);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& x, const Entry& y) { return x.first < y.first; });
        return entries;
    };
    const auto ea = byComposedKey(a);
    const auto eb = byComposedKey(b);
    return std::equal(ea.begin(), ea.end(), eb.begin(),
                      [](const Entry& x, const Entry& y) { return x.first == y.first && *x.second == *y.second; });
}

}  // namespace

bool operator==(const PlaylistEntry& a, const PlaylistEntry& b) {
    return sameText(a.path, b.path) && a.duration == b.duration && a.musicInSecs == b.musicInSecs &&
           a.musicOutSecs == b.musicOutSecs && sameText(a.displayName, b.displayName);
}

// Field by field in declaration order; the first difference decides.
bool operator==(const ProjectDocument& a, const ProjectDocument& b) {
    // savedAt counts too, so documents built at different moments differ even when all else
    // matches. A field left out of this chain could change without == noticing.
    return a.version == b.version && a.savedAt == b.savedAt && sameTexts(a.folders, b.folders) &&
           sameTexts(a.mediaFiles, b.mediaFiles) && sameTexts(a.excludedMediaPaths, b.excludedMediaPaths) &&
           a.playlist == b.playlist && sameText(a.selectedClipAssetPath, b.selectedClipAssetPath) &&
           sameMap(a.focusOverrides, b.focusOverrides) && sameMap(a.durationOverrides, b.durationOverrides) &&
           sameText(a.selectedClipId, b.selectedClipId) && a.dynamics == b.dynamics &&
           a.photoBorder == b.photoBorder && a.photoBorderWidth == b.photoBorderWidth &&
           a.photoBorderOpacity == b.photoBorderOpacity && a.photoTornEdge == b.photoTornEdge &&
           a.photoTornEdgeOpacity == b.photoTornEdgeOpacity && a.photoCurl == b.photoCurl &&
           a.photoShadow == b.photoShadow && a.entryGlow == b.entryGlow && a.windEffect == b.windEffect &&
           a.windDirection == b.windDirection && a.lightLeak == b.lightLeak && a.outputFormat == b.outputFormat &&
           sameTexts(a.mediaOrder, b.mediaOrder) && a.lensEffects == b.lensEffects &&
           a.endFadeToBlack == b.endFadeToBlack && a.titleSlideEnabled == b.titleSlideEnabled &&
           sameText(a.titleSlideText, b.titleSlideText) && a.titleSlideRTL == b.titleSlideRTL &&
           a.titleSlideSettings == b.titleSlideSettings && a.deckOfCardsSettings == b.deckOfCardsSettings &&
           sameTexts(a.videoMutedPaths, b.videoMutedPaths);
}

}  // namespace corvinelle::document

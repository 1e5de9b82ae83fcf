#pragma once

// The saved form of one project: library folders and files, the music playlist, the user's focus
// points and clip lengths, the selection, the energy, every look setting, the output shape, the
// title slide, the deck-of-cards setting and the videos played without their own sound.
//
// A plain value: every field has the default a new document and a missing key get. The document
// stores what it is given; limiting values is the application model's work when it applies one.
// Its JSON form is in ProjectDocumentJson.h, its file text in DocumentText.h.
//
// Equality follows the document's text rule: texts (map keys included) compare by canonical
// equivalence (UnicodeText.h), numbers by ==, so 0 equals -0 and a document holding a NaN is
// unequal to itself.
//
// Threads: a value; copies are independent and usable on any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/document/VideoOutputFormat.h"
#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LookStyles.h"
#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideSettings.h"
#include "app/motion/DeckOfCardsSettings.h"

namespace corvinelle::document {

// One music track. Texts are UTF-8.
struct PlaylistEntry {
    std::string path;
    double duration = 0.0;      // seconds, the whole file
    double musicInSecs = 0.0;   // in point, seconds
    double musicOutSecs = 0.0;  // out point, seconds
    std::optional<std::string> displayName;

    friend bool operator==(const PlaylistEntry& a, const PlaylistEntry& b);
};

// A manual focus point in normalised image coordinates.
struct FocusOverride {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const FocusOverride&) const = default;  // numbers only
};

// A clip length set by the user.
struct DurationOverride {
    double durationSecs = 0.0;
    double inSecs = 0.0;  // where the clip starts inside a video's file
    bool operator==(const DurationOverride&) const = default;  // numbers only
};

struct ProjectDocument {
    using Clock = std::chrono::system_clock;

    std::int64_t version = 1;
    // When the document was built; the store stamps the copy it writes with the moment of writing.
    Clock::time_point savedAt = Clock::now();
    std::vector<std::string> folders;
    std::vector<std::string> mediaFiles;
    std::vector<std::string> excludedMediaPaths;
    std::vector<PlaylistEntry> playlist;
    std::optional<std::string> selectedClipAssetPath;  // none: no clip, or the title, is selected
    std::map<std::string, FocusOverride> focusOverrides;        // by asset path
    std::map<std::string, DurationOverride> durationOverrides;  // by asset path
    std::optional<std::string> selectedClipId;
    double dynamics = 0.6;
    looks::PhotoBorderStyle photoBorder = looks::PhotoBorderStyle::white;
    double photoBorderWidth = 8.0;
    double photoBorderOpacity = 1.0;
    looks::PhotoTornEdgeStyle photoTornEdge = looks::PhotoTornEdgeStyle::none;
    double photoTornEdgeOpacity = 1.0;
    looks::PhotoCurlStyle photoCurl = looks::PhotoCurlStyle::none;
    looks::PhotoShadowStyle photoShadow = looks::PhotoShadowStyle::soft;
    looks::EntryGlowStyle entryGlow = looks::EntryGlowStyle::soft;
    looks::WindEffectStyle windEffect = looks::WindEffectStyle::none;
    looks::WindDirection windDirection = looks::WindDirection::horizontal;
    looks::LightLeakStyle lightLeak = looks::LightLeakStyle::none;
    VideoOutputFormat outputFormat = VideoOutputFormat::landscape16x9;
    std::vector<std::string> mediaOrder;  // may hold the title slide's pseudo path
    looks::LensEffectsSettings lensEffects{};  // every effect off, random on
    bool endFadeToBlack = true;
    bool titleSlideEnabled = false;
    std::string titleSlideText{looks::TitleSlide::defaultText};
    bool titleSlideRTL = false;  // kept for older readers; the title's direction follows its text
    looks::TitleSlideSettings titleSlideSettings{};
    motion::deck::DeckOfCardsSettings deckOfCardsSettings{};
    std::vector<std::string> videoMutedPaths;

    friend bool operator==(const ProjectDocument& a, const ProjectDocument& b);
};

}  // namespace corvinelle::document

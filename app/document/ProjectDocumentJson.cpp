/*
 * Turns a project document into a JSON object and back. Reading wraps the JSON in a JsonView and
 * fills a default-built document key by key, through small readers for texts, maps, dates and
 * nested records; the first bad value throws, so the caller gets a whole document or none. Muting
 * every video under the older key comes last, because it draws on lists read before it. Writing
 * builds the object under the same key names and throws when the save date has no text form.
 */
#include "app/document/ProjectDocumentJson.h"

#include <stdexcept>
#include <utility>

#include "app/document/DocumentText.h"
#include "app/document/UnicodeText.h"

namespace corvinelle::document {

namespace {

using bridge::JsonError;
using bridge::JsonView;
using nlohmann::json;
using Kind = JsonError::Kind;

std::vector<std::string> readTexts(const JsonView& value) {
    const JsonView array = value.asArray();
    std::vector<std::string> out;
    out.reserve(array.size());
    for (const JsonView& e : array.elements()) out.push_back(e.asString());
    return out;
}

// `read` turns each member into a Value. Keys are kept byte for byte, so two canonically
// equivalent spellings stay two entries. Value appears in no function parameter, so callers have
// to name it explicitly.
template <class Value, class Read>
std::map<std::string, Value> readMap(const JsonView& value, Read read) {
    std::map<std::string, Value> out;
    for (auto& [key, member] : value.asObject().members()) out.emplace(std::move(key), read(member));
    return out;
}

// Starts from an object, so an empty map is written as {} and not as null. The type of Value picks
// the toJson overload.
template <class Value>
json writeMap(const std::map<std::string, Value>& map) {
    json out = json::object();
    for (const auto& [key, value] : map) out[key] = toJson(value);
    return out;
}

// `fail` throws with the key path of the value, which is why no return follows it.
ProjectDocument::Clock::time_point readDate(const JsonView& value) {
    const std::string text = value.asString();
    if (auto time = parseDocumentDate(text)) return *time;
    value.fail(Kind::DataCorrupted,
               "expected a date such as 2024-05-01T10:00:00Z (whole seconds, Z or an offset such as +02:00), "
               "found \"" + text + "\"");
}

looks::TitleSlideSettings readTitleSettings(const JsonView& value) {
    return looks::TitleSlideSettings::fromJson(value.json(), value.path());
}

json writeTitleSettings(const looks::TitleSlideSettings& settings) { return settings.toJson(); }

// The muted paths of a document that still says "videoSoundEnabled": false: those read, plus
// every video among the media files and the arranged order, as a set of canonically distinct
// texts (first spelling kept) sorted by composed form.
std::vector<std::string> mutedPathsWithAllVideos(const ProjectDocument& d, const IsVideo& isVideo) {
    // Checked before any path is looked at, so the error does not depend on whether the document
    // holds media at all.
    if (!isVideo) throw std::invalid_argument("fromJson: a document that mutes all videos needs isVideo");
    // Keyed by NFC form, with the spelling as read for its value: the key removes duplicates and
    // gives the sort order, the value is what gets returned.
    std::map<std::string, std::string> byComposedForm;
    // try_emplace leaves an existing entry alone, which is what keeps the first spelling.
    auto add = [&](const std::string& path) { byComposedForm.try_emplace(nfcForm(path), path); };
    // Paths already muted go in first, so their spelling wins over the same path in the other two
    // lists. They are kept without asking isVideo.
    for (const auto& path : d.videoMutedPaths) add(path);
    for (const auto& path : d.mediaFiles) {
        if (isVideo(path)) add(path);
    }
    // A path in both lists is asked about twice. The title slide's pseudo path, if present, is
    // passed to isVideo like the others.
    for (const auto& path : d.mediaOrder) {
        if (isVideo(path)) add(path);
    }
    std::vector<std::string> out;
    out.reserve(byComposedForm.size());
    for (auto& entry : byComposedForm) out.push_back(std::move(entry.second));
    return out;
}

ProjectDocument readDocument(const JsonView& root, const IsVideo& isVideo) {
    ProjectDocument d;  // every default; savedAt is now
    // Keys in a fixed order, so the first bad value is the one a message names.
    auto read = [&root](std::string_view key, auto&& apply) {
        // A missing key and a null both yield no value here, so `apply` is skipped and the field
        // keeps its default.
        if (auto value = root.optionalMember(key)) apply(*value);
    };
    // Stored as read; the version does not change how the other keys are interpreted.
    read("version", [&](const JsonView& v) { d.version = v.asWholeNumber(); });
    read("savedAt", [&](const JsonView& v) { d.savedAt = readDate(v); });
    read("folders", [&](const JsonView& v) { d.folders = readTexts(v); });
    read("mediaFiles", [&](const JsonView& v) { d.mediaFiles = readTexts(v); });
    read("excludedMediaPaths", [&](const JsonView& v) { d.excludedMediaPaths = readTexts(v); });
    read("playlist", [&](const JsonView& v) {
        const JsonView array = v.asArray();
        d.playlist.reserve(array.size());
        for (const JsonView& e : array.elements()) d.playlist.push_back(readPlaylistEntry(e));
    });
    read("selectedClipAssetPath", [&](const JsonView& v) { d.selectedClipAssetPath = v.asString(); });
    read("focusOverrides", [&](const JsonView& v) { d.focusOverrides = readMap<FocusOverride>(v, readFocusOverride); });
    read("durationOverrides",
         [&](const JsonView& v) { d.durationOverrides = readMap<DurationOverride>(v, readDurationOverride); });
    read("selectedClipId", [&](const JsonView& v) { d.selectedClipId = v.asString(); });
    read("dynamics", [&](const JsonView& v) { d.dynamics = v.asNumber(); });
    read("photoBorder", [&](const JsonView& v) { d.photoBorder = looks::readLookStyle<looks::PhotoBorderStyle>(v); });
    read("photoBorderWidth", [&](const JsonView& v) { d.photoBorderWidth = v.asNumber(); });
    read("photoBorderOpacity", [&](const JsonView& v) { d.photoBorderOpacity = v.asNumber(); });
    read("photoTornEdge",
         [&](const JsonView& v) { d.photoTornEdge = looks::readLookStyle<looks::PhotoTornEdgeStyle>(v); });
    read("photoTornEdgeOpacity", [&](const JsonView& v) { d.photoTornEdgeOpacity = v.asNumber(); });
    read("photoCurl", [&](const JsonView& v) { d.photoCurl = looks::readLookStyle<looks::PhotoCurlStyle>(v); });
    read("photoShadow", [&](const JsonView& v) { d.photoShadow = looks::readLookStyle<looks::PhotoShadowStyle>(v); });
    read("entryGlow", [&](const JsonView& v) { d.entryGlow = looks::readLookStyle<looks::EntryGlowStyle>(v); });
    read("windEffect", [&](const JsonView& v) { d.windEffect = looks::readLookStyle<looks::WindEffectStyle>(v); });
    read("windDirection",
         [&](const JsonView& v) { d.windDirection = looks::readLookStyle<looks::WindDirection>(v); });
    read("lightLeak", [&](const JsonView& v) { d.lightLeak = looks::readLookStyle<looks::LightLeakStyle>(v); });
    read("outputFormat", [&](const JsonView& v) { d.outputFormat = readVideoOutputFormat(v); });
    read("mediaOrder", [&](const JsonView& v) { d.mediaOrder = readTexts(v); });
    read("randomizeSlides", [](const JsonView& v) { v.asBool(); });  // an older key: checked, then dropped
    read("lensEffects", [&](const JsonView& v) { d.lensEffects = looks::readLensEffectsSettings(v); });
    read("endFadeToBlack", [&](const JsonView& v) { d.endFadeToBlack = v.asBool(); });
    read("titleSlideEnabled", [&](const JsonView& v) { d.titleSlideEnabled = v.asBool(); });
    read("titleSlideText", [&](const JsonView& v) { d.titleSlideText = v.asString(); });
    read("titleSlideRTL", [&](const JsonView& v) { d.titleSlideRTL = v.asBool(); });
    read("titleSlideSettings", [&](const JsonView& v) { d.titleSlideSettings = readTitleSettings(v); });
    read("deckOfCardsSettings",
         [&](const JsonView& v) { d.deckOfCardsSettings = motion::deck::readDeckOfCardsSettings(v); });
    read("videoMutedPaths", [&](const JsonView& v) { d.videoMutedPaths = readTexts(v); });
    // Starts as true so that a missing or null key leaves the muted paths exactly as read.
    bool videoSoundEnabled = true;  // an older key, never written
    read("videoSoundEnabled", [&](const JsonView& v) { videoSoundEnabled = v.asBool(); });
    // Has to follow the reads of mediaFiles, mediaOrder and videoMutedPaths, since it combines all
    // three. With c.mp4 muted, b.mp4 and a.jpg as media files and a.mp4, b.mp4 as the order, the
    // result is a.mp4, b.mp4, c.mp4, provided isVideo accepts just the .mp4 files.
    if (!videoSoundEnabled) d.videoMutedPaths = mutedPathsWithAllVideos(d, isVideo);
    return d;
}

}  // namespace

// An entry with only "path" and "duration": 180 gets in and out points of 0 and no display name;
// the out point is not filled in from the duration.
PlaylistEntry readPlaylistEntry(const JsonView& value) {
    const JsonView object = value.asObject();
    PlaylistEntry entry;
    entry.path = object.requireString("path");
    entry.duration = object.requireNumber("duration");
    entry.musicInSecs = object.optionalNumber("musicInSecs").value_or(0.0);
    entry.musicOutSecs = object.optionalNumber("musicOutSecs").value_or(0.0);
    entry.displayName = object.optionalString("displayName");
    return entry;
}

// Both coordinates are required, because a point with one of them defaulted to 0 would silently
// move the focus. Their range is not checked: an x of 1.5 is stored as it is.
FocusOverride readFocusOverride(const JsonView& value) {
    const JsonView object = value.asObject();
    FocusOverride focus;
    focus.x = object.requireNumber("x");
    focus.y = object.requireNumber("y");
    return focus;
}

DurationOverride readDurationOverride(const JsonView& value) {
    const JsonView object = value.asObject();
    DurationOverride duration;
    duration.durationSecs = object.requireNumber("durationSecs");
    // Required on reading, although a new value defaults it to 0: an entry without it was not
    // written by this format.
    duration.inSecs = object.requireNumber("inSecs");
    return duration;
}

// The in and out points are written even when they are 0, although reading would supply the same
// value.
json toJson(const PlaylistEntry& entry) {
    json out = {{"path", entry.path},
                {"duration", entry.duration},
                {"musicInSecs", entry.musicInSecs},
                {"musicOutSecs", entry.musicOutSecs}};
    // Without a name the key is left out, which reads back as no name. An empty name is still
    // written, so the two stay distinct.
    if (entry.displayName) out["displayName"] = *entry.displayName;
    return out;
}

json toJson(const FocusOverride& focus) { return {{"x", focus.x}, {"y", focus.y}}; }

json toJson(const DurationOverride& duration) {
    return {{"durationSecs", duration.durationSecs}, {"inSecs", duration.inSecs}};
}

// The std::invalid_argument for an empty isVideo is not a json::exception, so it passes through
// unchanged, as does anything else of another type that isVideo throws. The converted error has an
// empty key path, because the caught exception offers only its message.
ProjectDocument fromJson(const json& value, const IsVideo& isVideo) {
    try {
        return readDocument(JsonView(value).asObject(), isVideo);
    } catch (const json::exception& e) {
        // The checked readers throw only JsonError; this keeps that promise should a nested
        // reader ever let one of nlohmann's own exceptions through.
        throw JsonError(Kind::DataCorrupted, {}, e.what());
    }
}

// Key names must match those in readDocument exactly. Unknown keys are ignored on reading, so a
// mismatch would raise no error and the field would quietly come back as its default.
json toJson(const ProjectDocument& d) {
    json out = json::object();
    out["version"] = d.version;
    // The formatter returns no text for a date it cannot express. Throwing here discards the
    // partly built object, so the caller never receives a document without its date.
    const auto savedAt = formatDocumentDate(d.savedAt);
    if (!savedAt) throw JsonError(Kind::Unencodable, "savedAt", "cannot encode a date outside the years 0000-9999");
    out["savedAt"] = *savedAt;
    out["folders"] = d.folders;
    out["mediaFiles"] = d.mediaFiles;
    out["excludedMediaPaths"] = d.excludedMediaPaths;
    // Created as an array so that an empty playlist is written as [] and not as null.
    json playlist = json::array();
    for (const auto& entry : d.playlist) playlist.push_back(toJson(entry));
    out["playlist"] = std::move(playlist);
    if (d.selectedClipAssetPath) out["selectedClipAssetPath"] = *d.selectedClipAssetPath;
    out["focusOverrides"] = writeMap(d.focusOverrides);
    out["durationOverrides"] = writeMap(d.durationOverrides);
    if (d.selectedClipId) out["selectedClipId"] = *d.selectedClipId;
    out["dynamics"] = d.dynamics;
    // Styles are stored as text through writeLookStyle, the counterpart of the readLookStyle calls
    // in readDocument.
    out["photoBorder"] = looks::writeLookStyle(d.photoBorder);
    out["photoBorderWidth"] = d.photoBorderWidth;
    out["photoBorderOpacity"] = d.photoBorderOpacity;
    out["photoTornEdge"] = looks::writeLookStyle(d.photoTornEdge);
    out["photoTornEdgeOpacity"] = d.photoTornEdgeOpacity;
    out["photoCurl"] = looks::writeLookStyle(d.photoCurl);
    out["photoShadow"] = looks::writeLookStyle(d.photoShadow);
    out["entryGlow"] = looks::writeLookStyle(d.entryGlow);
    out["windEffect"] = looks::writeLookStyle(d.windEffect);
    out["windDirection"] = looks::writeLookStyle(d.windDirection);
    out["lightLeak"] = looks::writeLookStyle(d.lightLeak);
    out["outputFormat"] = writeVideoOutputFormat(d.outputFormat);
    out["mediaOrder"] = d.mediaOrder;
    out["lensEffects"] = looks::writeLensEffectsSettings(d.lensEffects);
    out["endFadeToBlack"] = d.endFadeToBlack;
    out["titleSlideEnabled"] = d.titleSlideEnabled;
    out["titleSlideText"] = d.titleSlideText;
    out["titleSlideRTL"] = d.titleSlideRTL;
    out["titleSlideSettings"] = writeTitleSettings(d.titleSlideSettings);
    out["deckOfCardsSettings"] = motion::deck::writeDeckOfCardsSettings(d.deckOfCardsSettings);
    // A document read with all its videos muted under the older key is written with the resulting
    // list alone, so reading it again needs no isVideo.
    out["videoMutedPaths"] = d.videoMutedPaths;
    return out;
}

}  // namespace corvinelle::document

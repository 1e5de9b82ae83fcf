#pragma once

// The JSON form of a project document, and back.
//
// Reading is lenient and all or nothing: a missing key or null keeps the field's default, keys
// the document does not know are ignored, and any value of the wrong JSON type, an unknown
// style or format text, or a nested record missing a required key fails the whole read with a
// bridge::JsonError whose message starts with the key path ("playlist[0].path: key not found").
// Nothing partial is returned. Values are stored as read; nothing is limited or sorted, except
// under the older key "videoSoundEnabled" (see fromJson).
//
// Threads: no state; any thread may call. fromJson calls `isVideo` on the calling thread.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "app/bridge/JsonRead.h"
#include "app/document/ProjectDocument.h"

namespace corvinelle::document {

// Whether the file at a path is a video. May open the file and block (see MediaKind).
using IsVideo = std::function<bool(const std::string&)>;

// Builds a document from a JSON object. `savedAt` is the moment of reading when the document
// has none.
//
// Older documents carry "videoSoundEnabled": false to mute every video. Then the videos among
// "mediaFiles" and "mediaOrder" (asked of `isVideo` path by path, in order) join the muted paths,
// which become a set: canonically equivalent spellings count once (the first kept), sorted by
// composed form. With the key true, null or missing, `isVideo` is never called and
// "videoMutedPaths" stays as read, duplicates included. An empty `isVideo` is a programming
// error (std::invalid_argument) only when the key is false.
ProjectDocument fromJson(const nlohmann::json& json, const IsVideo& isVideo);

// Every field under its key, "selectedClipAssetPath" and "selectedClipId" only when present;
// the older keys are never written. The result may hold values that have no JSON text (a NaN,
// a file name that is not UTF-8): encoding it refuses them (DocumentText.h).
nlohmann::json toJson(const ProjectDocument& document);

// The nested records. Readers take the view of their object (which carries its key path); every
// key is required except the entry's "musicInSecs", "musicOutSecs" (0) and "displayName".
PlaylistEntry readPlaylistEntry(const bridge::JsonView& value);
FocusOverride readFocusOverride(const bridge::JsonView& value);
DurationOverride readDurationOverride(const bridge::JsonView& value);
nlohmann::json toJson(const PlaylistEntry& entry);
nlohmann::json toJson(const FocusOverride& focus);
nlohmann::json toJson(const DurationOverride& duration);

}  // namespace corvinelle::document

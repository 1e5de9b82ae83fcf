#pragma once

// The pure rules of adopting an engine timeline: the media order brought in line with the clips,
// the individually added files the engine left out, and the status line that reports the result.
// Paths are compared by their normal forms, which the caller hands in as a lookup (normalising
// touches the file system; the model does it off the main thread and keeps the results).
//
// Threads: pure functions of values; any thread may call.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"
#include "app/model/ModelValues.h"

namespace corvinelle::model::TimelineAdoption {

// The normal form of a path as given.
using FormOf = std::function<const std::string&(const std::string&)>;
// Paths as given to their normal forms.
using NormalForms = std::unordered_map<std::string, std::string>;

// What one engine job fetched for an adoption.
struct Fetched {
    bridge::TimelineDTO timeline;
    std::optional<bridge::RenderPlanDTO> plan;  // none when not asked for or refused
    NormalForms forms;                          // of the clips' paths and the paths the job was given
    bool mediaAddedSinceBuild = false;          // the engine holds files its timeline does not cover yet
};

// The order of the paths that are still clips, in the user's arrangement, followed by the new
// clips in the engine's order; all in normal form, the title's path left out. An empty order
// becomes the clips' paths; clips without media empty the order.
TextList syncMediaOrder(const TextList& order, const std::vector<bridge::ClipDTO>& clips, const FormOf& formOf);

// The files of `mediaFiles` whose media the engine kept as a clip, in their order; none when
// nothing is to be dropped, or when the clips hold no media at all.
std::optional<PathList> keptMediaFiles(const PathList& mediaFiles, const std::vector<bridge::ClipDTO>& clips,
                                       const FormOf& formOf);

// "Timeline ready · 12 clips · 63.5s": the count as it is ("1 clips" too), the total to one
// decimal in the C locale whatever the process's locale.
std::string statusText(std::size_t clipCount, double totalSecs);

}  // namespace corvinelle::model::TimelineAdoption

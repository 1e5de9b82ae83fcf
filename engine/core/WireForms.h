#pragma once

// The JSON texts that cross the engine's C interface: three documents written (timeline,
// render plan, export metadata) and four forms read (path list, durations object, number
// list, detections). Keys are written in a fixed order and always present; an absent
// optional is written as null.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/JsonReader.h"
#include "engine/core/JsonWriter.h"
#include "engine/core/Records.h"

namespace tessaline {

const char* transitionKindName(TransitionKind kind) noexcept;

// Writing into a writer, so documents can nest (the export metadata holds a render plan).
void writeTimeline(JsonWriter& w, const Timeline& timeline);
void writeClip(JsonWriter& w, const Clip& clip);
void writeRenderPlan(JsonWriter& w, const RenderPlan& plan);
void writeLayer(JsonWriter& w, const LayerDesc& layer);
void writeTransition(JsonWriter& w, const TransitionParams& params);
void writeExportMetadata(JsonWriter& w, const ExportPlan& plan);

// Whole documents as NUL-terminated texts the C interface returns uncopied.
JsonText timelineJson(const Timeline& timeline);
JsonText renderPlanJson(const RenderPlan& plan);
JsonText exportMetadataJson(const ExportPlan& plan);

// Reading. Each throws JsonReadError (or, for bytes that are not UTF-8, Error::message with the
// UTF-8 decoder's text) and returns only a complete, well-typed value.
std::vector<std::string> readPathList(std::string_view json);
// A key given twice keeps its last value.
std::map<std::string, double> readDurations(std::string_view json);
std::vector<double> readNumberList(std::string_view json);
// Unknown keys are skipped; a key given twice in one object fails; null optionals are none.
std::vector<DetectionUpdate> readDetections(std::string_view json);

}  // namespace tessaline

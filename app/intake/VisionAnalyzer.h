#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bridge/TimelineDTO.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/vision/PhotoVision.h"

// The engine's detections for the photos of a timeline: per asset, the face and subject boxes,
// one eye-openness score and one sharpness estimate, written as the JSON array the engine's
// apply-detections call reads.
//
// Threads: no state of its own; any thread may call. analyzeAll() blocks its caller while a
// private pool analyses the photos: call it off the main thread.
namespace corvinelle::intake::VisionAnalyzer {

// A box as the engine reads it: fractions of the stored pixel grid, origin at the top-left.
struct DetectionBox {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float confidence = 0.0f;
    bool operator==(const DetectionBox&) const = default;
};

struct DetectionEntry {
    std::string assetId;
    std::vector<DetectionBox> faces;
    std::vector<DetectionBox> subjects;
    float eyeOpenScore = 0.5f;  // mean over faces with eye outlines; 0.5 when there is none
    float sharpness = 0.0f;     // variance of a Laplacian over the 64 by 64 grey rendition
};

// Eyes whose outline spans an eighth of the face's height or more count as fully open.
inline constexpr double kOpennessPerSpan = 8.0;
inline constexpr float kUnknownEyeScore = 0.5f;

// A lower-left-origin box turned into the engine's top-left form; y is worked out in double and
// then narrowed, like every field.
DetectionBox boxFrom(const imaging::RectD& box, double confidence);

// min(1, max(0, vertical span × 8)) of an eye outline; 0.5 for none or fewer than two points.
float openness(const std::optional<std::vector<imaging::PointD>>& eye);

// The mean over faces with both eye outlines of (left + right) × 0.5; 0.5 when no face has them.
float eyeOpenScore(const std::vector<platform::vision::FaceObservation>& faces);

// Population variance of the 4-neighbour Laplacian over the 62 by 62 interior of a 64 by 64 grey
// picture (rows from the top); 0 for any other size.
float estimateSharpness(std::span<const std::uint8_t> grey);

// The entry for one file, or none when it gives no still image (a video, a missing file, the
// title slide's pseudo path). The overload takes the vision to use (a test's own model path).
std::optional<DetectionEntry> analyze(const std::string& assetPath, const std::string& assetId);
std::optional<DetectionEntry> analyze(const platform::vision::PhotoVision& vision, const std::string& assetPath,
                                      const std::string& assetId);

// The entry as the engine reads it: all five keys of every box, all five of the entry. Each
// float is stored as the double its shortest text reads back as, so 0.4f is written "0.4" and
// the engine's 32-bit read returns the same float.
nlohmann::json toJson(const DetectionEntry& entry);

// Analyses each distinct asset id once (the first clip's path), on a private pool of
// `threadCount` threads (0: the machine's ideal count), and writes the entries in clip order as
// one compact JSON array: "[]" when no clip gives a photo. None when the text cannot be written.
std::optional<std::string> analyzeAll(const std::vector<bridge::ClipDTO>& clips, int threadCount = 0);

}  // namespace corvinelle::intake::VisionAnalyzer

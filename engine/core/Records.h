#pragma once

// The value records shared by the engine: assets, the timeline, the playlist, detections,
// the render plan and the export plan. All are plain values that own their texts and lists;
// none points at another (a clip names its asset by id and path, a layer its clip by id text).
//
// Positions and sizes inside an image are fractions (0..1) of its width and height measured
// from the top-left corner, y down: the convention of the detections the application sends.
// Times are seconds. f32 quantities stay `float`, so they are written at their own width.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Uuid.h"

namespace tessaline {

enum class AssetKind : std::uint8_t { Image = 0, Video = 1 };

// A capture time without time zone, as read from EXIF. Fields run from the date down to the
// nanosecond, so the defaulted comparison orders by date, then time of day, then nanoseconds.
struct CaptureTime {
    std::int32_t year = 1970;
    std::uint32_t month = 1;       // 1..12
    std::uint32_t day = 1;         // 1..31
    std::uint32_t hour = 0;        // 0..23
    std::uint32_t minute = 0;      // 0..59
    std::uint32_t second = 0;      // 0..59
    std::uint32_t nanosecond = 0;  // 0..999'999'999

    auto operator<=>(const CaptureTime&) const = default;
    bool operator==(const CaptureTime&) const = default;
};

struct FaceBox {
    float x = 0, y = 0;           // top-left corner
    float width = 0, height = 0;  // size
    float confidence = 0;
    bool operator==(const FaceBox&) const = default;
};

struct SubjectBox {
    float x = 0, y = 0;
    float width = 0, height = 0;
    float confidence = 0;
    bool operator==(const SubjectBox&) const = default;
};

struct Asset {
    Uuid id;                                 // random, made at load
    std::string path;                        // normalised; unique within a session
    AssetKind kind = AssetKind::Image;
    std::uint32_t width = 0, height = 0;     // decoded photo size; 0 for a video
    std::optional<CaptureTime> captured_at;  // from EXIF; none when absent
    std::uint32_t orientation = 1;           // EXIF orientation; 1 when absent
    std::optional<std::uint64_t> hash;       // perceptual hash of a photo; none for a video
    float sharpness = 0;                     // 0 for a video
    std::vector<FaceBox> faces;
    std::vector<SubjectBox> subjects;
    float eye_open_score = 0.5f;
    std::optional<double> duration_secs;     // set by the application; none at load

    bool operator==(const Asset&) const = default;
};

// The detections of one asset, sent by the application.
struct DetectionUpdate {
    Uuid asset_id;
    std::vector<FaceBox> faces;
    std::vector<SubjectBox> subjects;
    std::optional<float> eye_open_score;  // none: not measured
    std::optional<float> sharpness;       // none: not measured

    bool operator==(const DetectionUpdate&) const = default;
};

// FocusPoint: automatic (the centre worked out from the detections) or a point the user chose.
struct FocusAuto {
    bool operator==(const FocusAuto&) const = default;
};
struct FocusManual {
    float x = 0.5f, y = 0.5f;
    bool operator==(const FocusManual&) const = default;
};
using FocusPoint = std::variant<FocusAuto, FocusManual>;

// The point the framing centres on, 0..1 each.
struct FocusCenter {
    float x = 0.5f, y = 0.5f;
    bool operator==(const FocusCenter&) const = default;
};

// Values 0..4 in this order; TransitionParams holds its alternatives in the same order.
enum class TransitionKind : std::uint8_t {
    KenBurnsSubject = 0,
    CrossfadeDepth = 1,
    DeckFlip = 2,
    SlideRotateBounce = 3,
    ZoomBurst = 4,
};

struct Clip {
    Uuid id;  // new at every timeline build
    Uuid asset_id;
    std::string asset_path;
    double duration_secs = 0;
    TransitionKind transition = TransitionKind::KenBurnsSubject;
    double transition_secs = 0;
    FocusPoint focus = FocusAuto{};
    FocusCenter focus_center;  // equals the manual point when focus is manual

    bool operator==(const Clip&) const = default;
};

struct Timeline {
    std::vector<Clip> clips;  // in showing order
    double total_duration_secs = 0;

    bool operator==(const Timeline&) const = default;
};

struct AudioTrack {
    std::string path;  // as the application gave it; the key of its decoded sound
    double duration_secs = 0;
    double in_secs = 0;
    double out_secs = 0;

    bool operator==(const AudioTrack&) const = default;
};

struct AudioPlaylist {
    std::vector<AudioTrack> tracks;  // in playing order
    double crossfade_secs = 3.0;
    double fade_in_secs = 1.5;
    double fade_out_secs = 2.5;
    double loudness_target_db = -14.0;

    bool operator==(const AudioPlaylist&) const = default;
};

struct ExportSettings {
    std::string output_path;  // empty when only a render plan is asked for
    double fps = 0;
    std::uint32_t width = 0, height = 0;

    bool operator==(const ExportSettings&) const = default;
};

// A rectangle in fractions of the shown photo; (0, 0, 1, 1) is the whole photo.
struct NormRect {
    float x = 0, y = 0;  // top-left corner
    float w = 1, h = 1;
    bool operator==(const NormRect&) const = default;
};

// The part of the photo in view at the layer's start and at its end.
struct KenBurnsRect {
    NormRect start;
    NormRect end;
    bool operator==(const KenBurnsRect&) const = default;
};

// The parameters of each transition kind; `ease` names the easing curve.
struct KenBurnsSubjectParams {
    KenBurnsRect rect;
    std::string ease;
    bool operator==(const KenBurnsSubjectParams&) const = default;
};
struct CrossfadeDepthParams {
    float blur_max = 0, scale_from = 0, scale_to = 0;
    std::string ease;
    bool operator==(const CrossfadeDepthParams&) const = default;
};
struct DeckFlipParams {
    float degrees = 0, shadow = 0;
    std::string ease;
    bool operator==(const DeckFlipParams&) const = default;
};
struct SlideRotateBounceParams {
    float degrees = 0;
    std::string ease;
    bool operator==(const SlideRotateBounceParams&) const = default;
};
struct ZoomBurstParams {
    float bg_blur = 0, fg_scale_from = 0;
    std::string ease;
    bool operator==(const ZoomBurstParams&) const = default;
};

using TransitionParams = std::variant<KenBurnsSubjectParams, CrossfadeDepthParams, DeckFlipParams,
                                      SlideRotateBounceParams, ZoomBurstParams>;

inline TransitionKind kindOf(const TransitionParams& params) noexcept {
    return static_cast<TransitionKind>(params.index());
}

// One timed layer of a render plan.
struct LayerDesc {
    std::string asset_path;
    std::string clip_id;  // the clip's id as lower-case hyphenated text
    double start_secs = 0, end_secs = 0;
    std::optional<KenBurnsRect> ken_burns;
    std::optional<TransitionParams> transition_in;
    std::int32_t z_index = 0;

    bool operator==(const LayerDesc&) const = default;
};

struct RenderPlan {
    std::uint32_t width = 0, height = 0;  // pixels
    double fps = 0;
    double duration_secs = 0;
    std::vector<LayerDesc> layers;     // in clip order
    std::vector<double> frame_times;   // the time of every frame, ascending

    bool operator==(const RenderPlan&) const = default;
};

// What a render plan shows at one time. Never crosses the C interface.
struct FrameSample {
    double time_secs = 0;
    std::uint64_t layer_index = 0;
    double local_progress = 0;       // 0..1 through the layer
    double eased_progress = 0;
    double transition_progress = 0;  // eased progress of the layer's incoming transition

    bool operator==(const FrameSample&) const = default;
};

inline constexpr std::uint32_t kEngineSampleRateHz = 48000;

struct ExportPlan {
    RenderPlan render;
    std::string output_path;  // as the application gave it
    std::vector<float> pcm;   // mono sound of the whole show
    std::uint32_t pcm_sample_rate = kEngineSampleRateHz;
    bool has_audio = false;

    bool operator==(const ExportPlan&) const = default;
};

}  // namespace tessaline

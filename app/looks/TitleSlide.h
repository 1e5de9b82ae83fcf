#pragma once

// The optional title slide as a pseudo clip: its identity, text rules and length, its insertion
// at the head of the application's timelines and its full-frame layer in render plans. The
// engine never sees it; every other part of the application recognises it by its asset path.
//
// Threads: pure functions and constants; any thread may call.

#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"

namespace corvinelle::looks::TitleSlide {

// Neither can meet a real media clip: the path is no file path and engine ids are UUIDs.
inline constexpr std::string_view assetPath = "corvinelle://title-slide";
inline constexpr std::string_view clipId = "corvinelle-title-slide";
inline constexpr std::string_view assetId = "corvinelle-title-slide";
inline constexpr std::string_view transitionKind = "crossfade_depth";
inline constexpr std::string_view defaultText = "Slide Title";

// Unicode's White_Space property (the line breaks are among them).
bool isWhiteSpace(char32_t c);
// Exact, case-sensitive equality with assetPath; no trimming.
inline bool isTitlePath(std::string_view path) { return path == assetPath; }
// By the path alone: the ids are not looked at.
inline bool isTitleClip(const bridge::ClipDTO& clip) { return isTitlePath(clip.asset_path); }

// defaultText when the UTF-8 text holds nothing but Unicode white space; otherwise the text
// itself, untrimmed.
std::string resolvedText(std::string_view text);

// Whether the UTF-8 text is laid out right to left: true at the first scalar in U+0590...U+08FF,
// U+FB1D...U+FDFF or U+FE70...U+FEFF (letters, marks and digits alike). Bytes that are not UTF-8
// count as U+FFFD.
bool effectiveRTL(std::string_view text);

// The title clip's designed length: max(1.2, 5 × time scale of the energy), 8 s at energy 0,
// 4.46 s at 0.6, 2.1 s at 1.
double durationSecs(double dynamics);

// A new title clip of the designed length, with no incoming overlap.
bridge::ClipDTO makeClip(double dynamics);

// The timeline with every title clip taken out and, when `enabled`, a fresh title clip of the
// designed length at its head (an existing one is never kept, whatever its length), and the
// total recomputed: 0 with no clips, else the end of the last placed clip.
bridge::TimelineDTO injectTitleClip(const bridge::TimelineDTO& timeline, bool enabled, double dynamics);

// The engine's plan made to hold the title of `timeline`: title layers already in the plan are
// dropped. When the timeline starts with the title clip, every other layer moves later by the
// title's length less the next clip's transition overlap (never earlier) and one step back in z,
// a full-frame title layer goes in front at z 0, and the duration and frame times follow the
// whole timeline. Otherwise the plan keeps its times. Pass the engine's fresh plan: a plan that
// already holds the shifted layers would be shifted again.
bridge::RenderPlanDTO injectTitleLayer(const bridge::RenderPlanDTO& plan, const bridge::TimelineDTO& timeline);

// The clips' asset paths in order without the title's; duplicates stay.
std::vector<std::string> mediaPaths(const std::vector<bridge::ClipDTO>& clips);

// Opacity of the title's black plate `localTime` seconds into a title of `duration` seconds:
// 1 until the exit phase of the title's transition kind begins, then the choreography's pose
// opacity for the title clip, limited to 0...1.
double plateOpacity(double localTime, double duration, double choreographyOpacity);

// Opacities of the title text and of its decoration, which fades in decorationDelay later.
double textOpacity(double localTime, double duration, bool animated = true);
double decorationOpacity(double localTime, double duration, bool animated);

}  // namespace corvinelle::looks::TitleSlide

#pragma once

// How the title text and its decoration enter and leave the title slide: a fade-in with a short
// upward drift into the rest position, the decoration following the text by a delay, and a
// fade-out at the end of the title clip. Also the constants of the title's letter spacing, glow,
// decoration geometry and export supersampling.
//
// The motion comes in two forms that share one timing: sample() for renderers that draw each
// frame (the export, a paused preview), and enterAnimations(), a description of two keyframe
// animations the preview's layer tree plays against the host clock without per-frame work.
//
// Threads: pure functions and constants; any thread may call.

#include <array>
#include <optional>
#include <string_view>

#include "app/looks/Rgba.h"
#include "app/motion/TimingCurve.h"

namespace corvinelle::looks::TitleSlideMotion {

inline constexpr double fadeInDuration = 2.75;        // longest fade-in window, seconds
inline constexpr double driftPoints = 18.0;           // rise into the rest position during the fade-in
inline constexpr double decorationDelay = 0.8;        // seconds the decoration follows the text
inline constexpr double letterSpacing = 1.75;         // extra space between letters, points
inline constexpr double glowBlurPoints = 5.5;         // blur radius of the glow behind text and decoration
inline constexpr double glowOpacity = 0.12;           // opacity given to glowColor for that glow
inline constexpr Rgba glowColor{1.0, 0.93, 0.82, 1.0};  // warm white
inline constexpr double exportSupersampleScale = 2.0;  // scale of the export's title images
inline constexpr double decorationGapPoints = 28.0;    // between the text and the decoration under it
inline constexpr double decorationWidthRatio = 0.7;    // decoration width over the text's width

// Keys under which a layer carries the two animations; installing again replaces them.
inline constexpr std::string_view opacityKey = "corvinelle.title.opacity";
inline constexpr std::string_view positionKey = "corvinelle.title.drift";

struct Sample {
    double opacity = 0.0;
    // Points below the rest position; the caller translates by -yOffsetBelow in its y-up space.
    double yOffsetBelow = 0.0;
    constexpr bool operator==(const Sample&) const = default;
};

// 1 - (1 - x)^2.6 of x limited to 0...1.
double easeOut(double x);

// The exit multiplier: 1 until the exit window before the end, then falling to 0 at the end.
// Times in seconds; a duration below 0.001 s (or NaN) counts as 0.001 s.
double textExitFactor(double localTime, double duration);

// Opacity and drift at `localTime` seconds into a title of `duration` seconds, the fade-in
// starting `delay` seconds in. With animation off only the exit fade remains. The local time is
// limited to 0...duration.
Sample sample(double localTime, double duration, bool animated, double delay = 0.0);

// One keyframe animation of a layer property, as the layer tree plays it.
struct KeyframeAnimation {
    std::string_view key;      // opacityKey or positionKey
    std::string_view keyPath;  // "opacity" or "transform.translation.y" (points, y up)
    std::array<double, 5> values{};
    std::array<double, 5> keyTimes{};  // fractions of `duration`, ascending within 0...1
    std::array<motion::TimingCurve, 4> segmentCurves{};  // segment k runs from key k to key k + 1
    double beginTime = 0.0;    // host clock, seconds
    double duration = 0.001;   // seconds
    bool fillsForwards = true;  // the last value stays after the end

    // The value at a host time: each segment eased by its own curve. Before beginTime the
    // animation does not apply (nullopt: the layer's own value shows); after the end, the last
    // value.
    std::optional<double> valueAt(double hostTime) const;
};

struct EnterAnimations {
    KeyframeAnimation opacity;  // values 0, 0, 1, 1, 0
    KeyframeAnimation drift;    // values -18, -18, 0, 0, 0
    // The layer's own values under the animations.
    double restOpacity = 0.0;
    double restTranslationY = -driftPoints;
};

// The two animations for a layer `localTime` seconds into a title of `duration` seconds at host
// time `hostTime`, the fade starting `delay` seconds into the title. The key instants are the
// start of the fade (delay), its end (delay + fade window), the start of the exit and the end;
// they begin at hostTime - localTime, so a layer installed mid-title shows what it would have
// reached by then. They agree with sample() at the key instants, not in every frame: the exit
// here starts no earlier than the end of the fade and follows the ease-in curve.
EnterAnimations enterAnimations(double localTime, double duration, double delay, double hostTime);

}  // namespace corvinelle::looks::TitleSlideMotion

#pragma once

// Two companions of a deck group. Video cards: a video card sounds only while it is presented
// and its picture starts moving when it is presented; playback, the preview and the export all
// take its sound window, volume and media time from here. The ambience wash: behind the deck, an
// enlarged, blurred, grey copy of the front card fills the frame and drifts slowly; card 0's
// pose carries it in its background fields.
//
// Times and counts as in DeckTiming.h. Threads: pure functions; any thread may call.

#include <cstdint>
#include <optional>

#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"

namespace corvinelle::motion::deck {

inline constexpr double videoAudioFadeSecs = 0.5;  // fade-in and fade-out of a video card's sound

inline constexpr double ambiencePeakOpacity = 0.64;     // the wash during the cycle
inline constexpr double ambienceBlur = 5.2;             // blur radius of the wash
inline constexpr double ambienceScale = 2.18;           // relative to a card
inline constexpr double ambienceDriftSpan = 0.0042;     // in canvas widths and heights
inline constexpr double ambienceDriftPeriodSecs = 5.6;  // period of the drift's base wave
inline constexpr double ambienceDriftTwistDeg = 0.55;

struct VideoAudioWindow {
    double presentStart = 0.0;  // the card starts to be presented
    double exitStart = 0.0;     // its exit beat starts
    double audibleEnd = 0.0;    // its sound ends: the fade-out's end, or the window's
    double audibleDuration() const;  // at least 1 ms
    bool operator==(const VideoAudioWindow&) const = default;
};

struct Ambience {
    std::int64_t primaryIndex = 0;  // the card whose image washes the background
    double primaryOpacity = 0.0;
    std::optional<std::int64_t> secondaryIndex;  // carried for the renderers, never set here
    double secondaryOpacity = 0.0;
    double scale = 1.0;
    double blur = 0.0;
    double tx = 0.0;  // canvas units, y up
    double ty = 0.0;
    double rotZ = 0.0;  // radians
    bool isVisible() const;
    bool operator==(const Ambience&) const = default;
};

// The seconds of the window in which card i sounds; none when it would last 1 ms or less.
std::optional<VideoAudioWindow> videoAudioWindow(std::int64_t stackIndex, double duration, std::int64_t stackCount);

// Card i's volume at a local time: 0 outside its window, a linear fade-in over 0.5 s from the
// start of its presentation, a linear fade-out over 0.5 s from the start of its exit beat.
float videoAudioVolume(std::int64_t stackIndex, double localTime, double duration, std::int64_t stackCount);

// Seconds inside the video at a local time: the trim-in point (at least 0) until the card is
// presented, then playing on from there, through the exit and beyond, without looping. A given
// source duration limits the result to 0...sourceDuration (NaN gives no limit).
double videoMediaTime(double deckLocal, double trimIn, std::int64_t stackIndex, double duration,
                      std::int64_t stackCount, std::optional<double> sourceDuration = std::nullopt);

// The wash at a local time: fading in with the front card's flight, at its peak through the
// cycle, fading out over the exit phase; always card 0, drifting.
Ambience ambience(double localTime, double duration, std::int64_t stackCount, const imaging::SizeD& canvas);

// Writes the wash into card i's background fields: only card 0 carries it, and only while it
// shows; every other card gets no background.
void applyAmbienceContribution(LayerPose& pose, std::int64_t stackIndex, double localTime, double duration,
                               std::int64_t stackCount, const imaging::SizeD& canvas);

}  // namespace corvinelle::motion::deck

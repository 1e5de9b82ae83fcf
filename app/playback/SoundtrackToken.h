#pragma once

// What a preview soundtrack was mixed from: the playlist's files in order, each item's in and
// effective out point, and the show's duration, as one text. Two reloads with the same text need
// no new mix. Numbers have three decimals and a full stop whatever the user's locale, so a trim
// that moves a point by less than half a millisecond does not re-mix.
//
// Example: "/m/a.m4a|/m/b.mp3#0.000-30.000,12.500-200.000#95.250"; no music and no show: "##0.000".
//
// Threads: pure; any thread.

#include <string>
#include <vector>

#include "app/bridge/PlaylistItem.h"

namespace corvinelle::playback::SoundtrackToken {

std::string make(const std::vector<bridge::PlaylistItem>& playlist, double durationSecs);

// "%.3f" without the locale: to_chars, fixed, 3 decimals.
std::string fixed3(double value);

}  // namespace corvinelle::playback::SoundtrackToken

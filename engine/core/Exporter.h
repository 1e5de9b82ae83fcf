#pragma once

// The export plan: everything the movie export needs from the engine in one record. The render
// plan at the output size and frame rate, the playlist mixed to mono at 48000 Hz and fitted to
// the plan's length with a closing fade, the output path, and whether there is any sound.
//
// Threads: pure functions; the session calls them under its lock.

#include "engine/core/AudioProcessor.h"
#include "engine/core/JsonWriter.h"
#include "engine/core/Records.h"

#include <span>

namespace tessaline::Exporter {

// `decoded` is the gathered list (AudioProcessor::gather): playlist order, tracks without sound
// left out. Throws std::length_error when the plan or its sound is too long for a buffer.
ExportPlan build_plan_with_dynamics(const Timeline& timeline, const ExportSettings& settings,
                                    const AudioPlaylist& playlist,
                                    std::span<const GatheredTrack> decoded, double dynamics);

// The same plan: nothing in it depends on dynamics.
ExportPlan build_plan(const Timeline& timeline, const ExportSettings& settings,
                      const AudioPlaylist& playlist, std::span<const GatheredTrack> decoded);

// The plan's metadata (render plan, output path, sample rate and count, has_audio) as compact
// JSON; the samples themselves are not in it.
JsonText plan_metadata_json(const ExportPlan& plan);

}  // namespace tessaline::Exporter

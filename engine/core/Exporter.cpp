/*
 * Joins a render plan from Renderer with one mono sound buffer cut to the same duration. Both
 * builders differ only in the Renderer call they make; the shared helper then mixes, fits and
 * fades the sound and fills in the record. Nothing is kept between calls.
 */
#include "engine/core/Exporter.h"

#include "engine/core/Renderer.h"
#include "engine/core/WireForms.h"

#include <utility>

namespace tessaline::Exporter {
namespace {

ExportPlan with_sound(RenderPlan render, const ExportSettings& settings,
                      const AudioPlaylist& playlist, std::span<const GatheredTrack> decoded) {
    constexpr uint32_t rate = AudioProcessor::kMixSampleRateHz;
    // The picture's duration sets the sound's length, whatever the tracks' own lengths.
    const std::size_t length = AudioProcessor::ceil_samples(render.duration_secs, rate);
    std::vector<float> pcm;
    if (!decoded.empty()) pcm = AudioProcessor::mix_playlist(playlist, decoded, rate, length);
    // An empty mix stays empty: the export then writes no sound track at all.
    AudioProcessor::fit(pcm, length, false);
    // Runs after the fit so that the fade ends on the plan's last sample, not where the mix
    // happened to stop. Buffers of 0 or 1 samples are left alone.
    if (pcm.size() >= 2) AudioProcessor::apply_end_fade_out(pcm, rate, AudioProcessor::kEndFadeSecs);

    ExportPlan plan;
    plan.render = std::move(render);
    plan.output_path = settings.output_path;
    plan.pcm = std::move(pcm);
    plan.pcm_sample_rate = rate;
    // Follows the track list, not the sample values, so a mix that is all silence still counts as
    // audio.
    plan.has_audio = !decoded.empty();
    return plan;
}

}  // namespace

ExportPlan build_plan_with_dynamics(const Timeline& timeline, const ExportSettings& settings,
                                    const AudioPlaylist& playlist,
                                    std::span<const GatheredTrack> decoded, double dynamics) {
    return with_sound(Renderer::build_plan_with_dynamics(timeline, settings, dynamics), settings,
                      playlist, decoded);
}

ExportPlan build_plan(const Timeline& timeline, const ExportSettings& settings,
                      const AudioPlaylist& playlist, std::span<const GatheredTrack> decoded) {
    return with_sound(Renderer::build_plan(timeline, settings), settings, playlist, decoded);
}

JsonText plan_metadata_json(const ExportPlan& plan) { return exportMetadataJson(plan); }

}  // namespace tessaline::Exporter

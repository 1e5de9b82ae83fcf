#pragma once

// The engine's state of one project between calls: its assets, the custom clip order, the
// dynamics, the playlist with the decoded sound of its tracks, the last built timeline and the
// last prepared export plan. Operations keep the collections consistent (no asset path twice,
// a removal reaching everything keyed by that path) and hand the heavy work to the scanner,
// the selection and timeline building, the renderer, the exporter and the audio mix.
//
// A failing operation throws Error and leaves the session unchanged.
//
// Threads: no locking of its own. The C interface holds its handle's session lock around every
// operation, so operations never overlap.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/AudioProcessor.h"
#include "engine/core/JsonWriter.h"
#include "engine/core/Records.h"

namespace tessaline {

// Mono samples at their rate, as `Session::mix_preview_audio` returns them.
struct PreviewMix {
    std::vector<float> samples;
    std::uint32_t sample_rate = kEngineSampleRateHz;
};

class Session {
public:
    static constexpr double kDefaultDynamics = 0.6;

    Session() = default;

    // Scans the folder (recursively) and appends the assets whose paths are new, in scan
    // order. Throws the scan's error (NotFound for a missing folder) and then changes nothing.
    std::size_t add_folder(std::string_view folder);

    // Scans the given files whose normalised paths are neither in the session nor given
    // earlier in the list; the scan sees the paths as given. Never fails.
    std::size_t add_files(const std::vector<std::string>& paths);

    // Removes the assets whose paths equal one of the texts, the decoded sound stored under
    // those texts and their places in the custom order; rebuilds a built timeline. An empty
    // list changes nothing.
    std::size_t remove_assets_by_paths(const std::vector<std::string>& paths);

    // An empty list restores the automatic order. Kept as given, checked against nothing.
    void set_asset_order(const std::vector<std::string>& paths);

    // A finite value above 0 makes the named asset a video of that length; other values and
    // unknown paths are ignored.
    void set_asset_durations(const std::map<std::string, double>& durations);

    // Clamped to 0..1; NaN keeps the stored value.
    void set_dynamics(double value);

    const Timeline& build_timeline();

    // Checks, in order: the id is a UUID (InvalidArgument "bad clip id: {id}"), a timeline is
    // built (Message "timeline not built"), a clip has that id (NotFound "{id}").
    void set_manual_focus(std::string_view clip_id, float x, float y);

    // Merges the detections into the assets; rebuilds a built timeline.
    void apply_detections(const std::vector<DetectionUpdate>& updates);

    void set_decoded_audio(std::string path, std::vector<float> samples, std::uint32_t sample_rate);
    void remove_decoded_audio(const std::string& path);

    // Replaces the playlist's tracks (a missing list entry counts as 0, surplus entries are
    // ignored) and restores the crossfade and loudness target; the fades stay.
    void set_playlist_paths(const std::vector<std::string>& paths, const std::vector<double>& durations,
                            const std::vector<double>& in_points, const std::vector<double>& out_points);

    // Throw Message "timeline not built" before the first build.
    JsonText timeline_json() const;
    RenderPlan render_plan(const ExportSettings& settings) const;
    // Stores the new plan in place of the previous one; a failure keeps the previous one.
    const ExportPlan& prepare_export(const ExportSettings& settings);

    // Throws Message "export not prepared" before the first successful prepare_export.
    JsonText export_metadata_json() const;
    const ExportPlan& export_plan_or_throw() const;

    // The first min(max_samples, ceil(seconds × 48000)) samples of the playlist mix fitted to
    // ceil(seconds × 48000) samples and closed by the end fade; nothing when seconds is not
    // positive or no track has decoded sound. Only those samples are built, so a huge or
    // infinite length costs no more than the caller's buffer.
    PreviewMix mix_preview_audio(double seconds, std::size_t max_samples) const;

    const std::vector<Asset>& assets() const noexcept { return assets_; }
    const std::optional<Timeline>& timeline() const noexcept { return timeline_; }
    const std::optional<ExportPlan>& export_plan() const noexcept { return export_plan_; }
    const std::optional<std::vector<std::string>>& custom_order() const noexcept { return custom_order_; }
    const AudioPlaylist& playlist() const noexcept { return playlist_; }
    const DecodedAudio& decoded_audio() const noexcept { return decoded_audio_; }
    double dynamics() const noexcept { return dynamics_; }

private:
    const Timeline& timeline_or_throw() const;

    std::vector<Asset> assets_;  // in the order added; no two share a path
    std::optional<Timeline> timeline_;
    std::optional<ExportPlan> export_plan_;
    std::optional<std::vector<std::string>> custom_order_;
    AudioPlaylist playlist_;
    DecodedAudio decoded_audio_;  // by track path; outlives playlist changes
    double dynamics_ = kDefaultDynamics;
};

}  // namespace tessaline

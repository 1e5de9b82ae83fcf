#include "engine/core/Session.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "engine/core/Error.h"
#include "engine/core/Exporter.h"
#include "engine/core/Renderer.h"
#include "engine/core/Scanner.h"
#include "engine/core/SelectionEngine.h"
#include "engine/core/TimelineBuilder.h"
#include "engine/core/Uuid.h"
#include "engine/core/WireForms.h"

namespace tessaline {

namespace {

constexpr std::uint32_t kMixRateHz = AudioProcessor::kMixSampleRateHz;

// The longest end fade in samples, and the window that, faded on its own, gets exactly that
// fade: a buffer shorter than twice the fade is faded over its second half only.
const std::size_t kEndFadeSamples =
    static_cast<std::size_t>(std::llround(AudioProcessor::kEndFadeSecs * kMixRateHz));
const std::size_t kEndFadeWindow = 2 * kEndFadeSamples;

// Appends `fresh` whole or not at all.
void appendAll(std::vector<Asset>& assets, std::vector<Asset>&& fresh) {
    assets.reserve(assets.size() + fresh.size());
    std::move(fresh.begin(), fresh.end(), std::back_inserter(assets));
}

// Samples [from, from + out.size()) of the mix padded with zeros.
void copyPadded(const std::vector<float>& mix, std::size_t from, std::span<float> out) {
    if (from >= mix.size()) return;
    const std::size_t n = std::min(out.size(), mix.size() - from);
    std::copy_n(mix.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin());
}

}  // namespace

std::size_t Session::add_folder(std::string_view folder) {
    std::vector<Asset> scanned = Scanner::scan_folder(std::filesystem::path(folder));
    std::unordered_set<std::string> known;
    known.reserve(assets_.size() + scanned.size());
    for (const Asset& a : assets_) known.insert(a.path);
    std::vector<Asset> fresh;
    for (Asset& a : scanned) {
        if (known.insert(a.path).second) fresh.push_back(std::move(a));
    }
    appendAll(assets_, std::move(fresh));
    return assets_.size();
}

std::size_t Session::add_files(const std::vector<std::string>& paths) {
    std::unordered_set<std::string> known;
    known.reserve(assets_.size() + paths.size());
    for (const Asset& a : assets_) known.insert(a.path);
    // Compared by normalised form, yet scanned as given, so a skip line names the path the
    // caller passed.
    std::vector<std::string> kept;
    for (const std::string& p : paths) {
        if (known.insert(normalize_path(std::filesystem::path(p))).second) kept.push_back(p);
    }
    if (kept.empty()) return assets_.size();
    appendAll(assets_, Scanner::scan_files(kept));
    return assets_.size();
}

std::size_t Session::remove_assets_by_paths(const std::vector<std::string>& paths) {
    if (paths.empty()) return assets_.size();
    const std::unordered_set<std::string> gone(paths.begin(), paths.end());
    const auto isGone = [&](const std::string& p) { return gone.contains(p); };

    // Everything is computed first and committed by moves, so a failure changes nothing.
    std::vector<Asset> keptAssets;
    keptAssets.reserve(assets_.size());
    for (const Asset& a : assets_) {
        if (!isGone(a.path)) keptAssets.push_back(a);
    }
    std::optional<std::vector<std::string>> keptOrder;
    if (custom_order_) {
        std::vector<std::string> order;
        for (const std::string& p : *custom_order_) {
            if (!isGone(p)) order.push_back(p);
        }
        if (!order.empty()) keptOrder = std::move(order);
    }
    std::optional<Timeline> rebuilt;
    if (timeline_) rebuilt = TimelineBuilder::build_for_session(keptAssets, keptOrder, dynamics_);

    assets_ = std::move(keptAssets);
    custom_order_ = std::move(keptOrder);
    if (rebuilt) timeline_ = std::move(rebuilt);
    for (const std::string& p : gone) decoded_audio_.erase(p);
    return assets_.size();
}

void Session::set_asset_order(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        custom_order_.reset();
    } else {
        custom_order_ = paths;
    }
}

void Session::set_asset_durations(const std::map<std::string, double>& durations) {
    for (Asset& a : assets_) {
        const auto it = durations.find(a.path);
        if (it == durations.end()) continue;
        const double secs = it->second;
        if (!std::isfinite(secs) || !(secs > 0)) continue;
        a.duration_secs = secs;
        a.kind = AssetKind::Video;
    }
}

void Session::set_dynamics(double value) {
    if (std::isnan(value)) return;  // keeps a usable value; a NaN would reach every build
    dynamics_ = std::clamp(value, 0.0, 1.0);
}

const Timeline& Session::build_timeline() {
    timeline_ = TimelineBuilder::build_for_session(assets_, custom_order_, dynamics_);
    return *timeline_;
}

void Session::set_manual_focus(std::string_view clip_id, float x, float y) {
    const std::optional<Uuid> id = Uuid::parse(clip_id);
    if (!id) throw Error::invalidArgument("bad clip id: " + std::string(clip_id));
    if (!timeline_) throw Error::message("timeline not built");
    // The builder limits each coordinate to 0..1 and turns NaN into the middle, so the plan
    // always holds a usable point.
    if (!TimelineBuilder::set_manual_focus(*timeline_, *id, x, y)) throw Error::notFound(std::string(clip_id));
}

void Session::apply_detections(const std::vector<DetectionUpdate>& updates) {
    std::vector<Asset> merged = assets_;
    SelectionEngine::apply_detections(merged, updates);
    std::optional<Timeline> rebuilt;
    if (timeline_) rebuilt = TimelineBuilder::build_for_session(merged, custom_order_, dynamics_);
    assets_ = std::move(merged);
    if (rebuilt) timeline_ = std::move(rebuilt);
}

void Session::set_decoded_audio(std::string path, std::vector<float> samples, std::uint32_t sample_rate) {
    decoded_audio_.insert_or_assign(std::move(path), DecodedTrack{std::move(samples), sample_rate});
}

void Session::remove_decoded_audio(const std::string& path) { decoded_audio_.erase(path); }

void Session::set_playlist_paths(const std::vector<std::string>& paths, const std::vector<double>& durations,
                                 const std::vector<double>& in_points, const std::vector<double>& out_points) {
    playlist_.tracks = AudioProcessor::make_tracks(paths, durations, in_points, out_points);
    playlist_.crossfade_secs = AudioPlaylist{}.crossfade_secs;
    playlist_.loudness_target_db = AudioPlaylist{}.loudness_target_db;
}

const Timeline& Session::timeline_or_throw() const {
    if (!timeline_) throw Error::message("timeline not built");
    return *timeline_;
}

JsonText Session::timeline_json() const { return timelineJson(timeline_or_throw()); }

RenderPlan Session::render_plan(const ExportSettings& settings) const {
    return Renderer::build_plan_with_dynamics(timeline_or_throw(), settings, dynamics_);
}

const ExportPlan& Session::prepare_export(const ExportSettings& settings) {
    const Timeline& timeline = timeline_or_throw();
    const std::vector<GatheredTrack> sound = AudioProcessor::gather(playlist_, decoded_audio_);
    ExportPlan plan = Exporter::build_plan_with_dynamics(timeline, settings, playlist_, sound, dynamics_);
    export_plan_ = std::move(plan);
    return *export_plan_;
}

const ExportPlan& Session::export_plan_or_throw() const {
    if (!export_plan_) throw Error::message("export not prepared");
    return *export_plan_;
}

JsonText Session::export_metadata_json() const { return Exporter::plan_metadata_json(export_plan_or_throw()); }

PreviewMix Session::mix_preview_audio(double seconds, std::size_t max_samples) const {
    PreviewMix result;
    if (!(seconds > 0)) return result;
    const std::vector<GatheredTrack> sound = AudioProcessor::gather(playlist_, decoded_audio_);
    if (sound.empty()) return result;

    // The fitted length n may be beyond any buffer (or infinite); only the first
    // k = min(max_samples, n) samples are made.
    const double n = std::ceil(seconds * kMixRateHz);
    const std::size_t k = n < static_cast<double>(max_samples) ? static_cast<std::size_t>(n) : max_samples;
    if (k == 0) return result;
    const bool whole = n <= static_cast<double>(std::max(k, kEndFadeWindow));
    const std::size_t fitted = whole ? static_cast<std::size_t>(n) : 0;
    std::vector<float> mix = AudioProcessor::mix_playlist(playlist_, sound, kMixRateHz, fitted);

    std::vector<float>& out = result.samples;
    if (whole) {
        // Short enough to build whole: fit, fade, then keep the first k.
        AudioProcessor::fit(mix, fitted, true);
        AudioProcessor::apply_end_fade_out(mix, kMixRateHz, AudioProcessor::kEndFadeSecs);
        mix.resize(k);
        out = std::move(mix);
        return result;
    }
    // n > k and n > the fade window: the fade covers the last kEndFadeSamples of n. A window
    // of twice that length, faded alone, gets the same fade; it is made only where it
    // overlaps the first k samples.
    out = AudioProcessor::zeroed_samples(k);
    copyPadded(mix, 0, out);
    const double windowStart = n - static_cast<double>(kEndFadeWindow);
    if (windowStart < static_cast<double>(k)) {
        const auto from = static_cast<std::size_t>(windowStart);
        std::vector<float> window(kEndFadeWindow, 0.0f);
        copyPadded(mix, from, window);
        AudioProcessor::apply_end_fade_out(window, kMixRateHz, AudioProcessor::kEndFadeSecs);
        std::copy_n(window.begin(), k - from, out.begin() + static_cast<std::ptrdiff_t>(from));
    }
    return result;
}

}  // namespace tessaline

#include "app/bridge/CorvinelleBridge.h"

#include "app/bridge/CorvinelleError.h"
#include "app/platform/media/HugePages.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::bridge {

namespace {

constexpr double kMixRateHz = 48000.0;  // the engine's only output rate
constexpr const char* kUnknownError = "Unknown Corvinelle error";

// Frees a text the engine returned, on every way out of the caller.
struct EngineTextFree {
    void operator()(char* text) const noexcept { tessaline_string_free(text); }
};
using EngineText = std::unique_ptr<char, EngineTextFree>;

// The engine reads text arguments up to the first NUL: a path or id holding one would reach it
// cut short and name another file or clip.
void refuseNul(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos) {
        throw Error::core(std::string("Invalid argument: ") + what + " holds a NUL byte");
    }
}

[[noreturn]] void throwEngineError(TessalineSession* session) { throw Error::core(lastErrorText(session)); }

std::int32_t checkedCount(TessalineSession* session, std::int32_t result) {
    if (result < 0) throwEngineError(session);
    return result;
}

void checkedStatus(TessalineSession* session, std::int32_t result) {
    if (result != 0) throwEngineError(session);
}

EngineText checkedText(TessalineSession* session, char* result) {
    EngineText text(result);
    if (!text) throwEngineError(session);
    return text;
}

// The engine answers a NULL buffer with -1 and no failure text, even for an empty one, and an
// empty vector may have no address: this one stands in. With capacity 0 nothing is written to it.
float* emptyBuffer() {
    static float empty = 0.0f;
    return &empty;
}

std::size_t sampleCap(std::int64_t maxSamples) {
    return maxSamples > 0 ? static_cast<std::size_t>(maxSamples) : 0;
}

// ceil(secs x 48000) as the engine computes the mix length; 0 when secs is not positive and
// finite. A length no buffer could hold saturates, so the allocation fails instead of the cast.
std::size_t mixLength(double durationSecs) {
    if (!(durationSecs > 0.0) || !std::isfinite(durationSecs)) return 0;
    const double n = std::ceil(durationSecs * kMixRateHz);
    const auto most = std::vector<float>().max_size();
    return n < static_cast<double>(most) ? static_cast<std::size_t>(n) : most;
}

std::string encodePaths(const std::vector<std::string>& paths) { return encodeCompact(nlohmann::json(paths)); }

}  // namespace

std::string lastErrorText(TessalineSession* session) {
    if (!session) return kUnknownError;
    const char* text = tessaline_last_error(session);
    return text ? std::string(text) : std::string(kUnknownError);
}

PlaylistTexts playlistTexts(const std::vector<std::string>& paths, const std::vector<double>& durations,
                            const std::vector<double>& inSecs, const std::vector<double>& outSecs) {
    const std::vector<double> zeros(paths.size(), 0.0);
    return {encodePaths(paths), encodeCompact(nlohmann::json(durations)),
            encodeCompact(nlohmann::json(inSecs.empty() ? zeros : inSecs)),
            encodeCompact(nlohmann::json(outSecs.empty() ? zeros : outSecs))};
}

TessalineSession* CorvinelleBridge::openSession() {
    TessalineSession* session = tessaline_session_create();
    if (!session) throw Error::session();
    return session;
}

std::shared_ptr<CorvinelleBridge> CorvinelleBridge::create() {
    TessalineSession* session = openSession();
    CorvinelleBridge* bridge = nullptr;
    try {
        bridge = new CorvinelleBridge(session);
    } catch (...) {
        tessaline_session_free(session);
        throw;
    }
    return std::shared_ptr<CorvinelleBridge>(bridge);  // deletes the bridge if it cannot allocate
}

CorvinelleBridge::~CorvinelleBridge() {
    std::lock_guard lock(mutex_);
    tessaline_session_free(session_);
}

std::int32_t CorvinelleBridge::addFolder(const std::string& folderPath) {
    refuseNul(folderPath, "folder path");
    return withSession([&](TessalineSession* s) { return checkedCount(s, tessaline_add_folder(s, folderPath.c_str())); });
}

std::int32_t CorvinelleBridge::addFiles(const std::vector<std::string>& paths) {
    const std::string json = encodePaths(paths);
    return withSession([&](TessalineSession* s) {
        const std::int32_t count = checkedCount(s, tessaline_add_files(s, json.c_str()));
        if (!paths.empty()) mediaAddedSinceBuild_ = true;  // an empty call only asks for the count
        return count;
    });
}

std::int32_t CorvinelleBridge::removeAssets(const std::vector<std::string>& paths) {
    const std::string json = encodePaths(paths);
    return withSession([&](TessalineSession* s) { return checkedCount(s, tessaline_remove_assets(s, json.c_str())); });
}

void CorvinelleBridge::setDynamics(double value) {
    withSession([&](TessalineSession* s) { checkedStatus(s, tessaline_set_dynamics(s, value)); });
}

void CorvinelleBridge::setAssetOrder(const std::vector<std::string>& paths) {
    const std::string json = encodePaths(paths);
    withSession([&](TessalineSession* s) { checkedStatus(s, tessaline_set_asset_order(s, json.c_str())); });
}

void CorvinelleBridge::setAssetDurations(const std::map<std::string, double>& secondsByPath) {
    const std::string json = encodeCompact(nlohmann::json(secondsByPath));
    withSession([&](TessalineSession* s) { checkedStatus(s, tessaline_set_asset_durations(s, json.c_str())); });
}

void CorvinelleBridge::buildTimeline() {
    withSession([&](TessalineSession* s) {
        checkedStatus(s, tessaline_build_timeline(s));
        mediaAddedSinceBuild_ = false;
    });
}

bool CorvinelleBridge::hasMediaAddedSinceBuild() {
    return withSession([&](TessalineSession*) { return mediaAddedSinceBuild_; });
}

TimelineDTO CorvinelleBridge::timeline() {
    return withSession([&](TessalineSession* s) {
        const EngineText text = checkedText(s, tessaline_timeline_json(s));
        return decodeTimeline(text.get());
    });
}

void CorvinelleBridge::setManualFocus(const std::string& clipId, float x, float y) {
    refuseNul(clipId, "clip id");
    withSession([&](TessalineSession* s) { checkedStatus(s, tessaline_set_manual_focus(s, clipId.c_str(), x, y)); });
}

void CorvinelleBridge::setPlaylist(const std::vector<std::string>& paths, const std::vector<double>& durations,
                                   const std::vector<double>& inSecs, const std::vector<double>& outSecs) {
    const PlaylistTexts texts = playlistTexts(paths, durations, inSecs, outSecs);
    withSession([&](TessalineSession* s) {
        checkedStatus(s, tessaline_set_playlist(s, texts.paths.c_str(), texts.durations.c_str(),
                                                texts.inSecs.c_str(), texts.outSecs.c_str()));
    });
}

void CorvinelleBridge::setDecodedAudio(const std::string& trackPath, std::span<const float> samples,
                                       std::uint32_t sampleRate) {
    refuseNul(trackPath, "track path");
    const float* data = samples.empty() ? emptyBuffer() : samples.data();
    withSession([&](TessalineSession* s) {
        checkedStatus(s, tessaline_set_decoded_audio(s, trackPath.c_str(), data, samples.size(), sampleRate));
    });
}

void CorvinelleBridge::applyDetectionsJSON(const std::string& detectionsJson) {
    refuseNul(detectionsJson, "detections text");
    withSession([&](TessalineSession* s) { checkedStatus(s, tessaline_apply_detections(s, detectionsJson.c_str())); });
}

RenderPlanDTO CorvinelleBridge::renderPlan(std::uint32_t width, std::uint32_t height, double fps) {
    return withSession([&](TessalineSession* s) {
        const EngineText text = checkedText(s, tessaline_render_plan_json(s, width, height, fps));
        return decodeRenderPlan(text.get());
    });
}

Pcm CorvinelleBridge::mixPreviewAudio(double durationSecs, std::optional<std::int64_t> maxSamples) {
    // The whole mix by default: a fixed cap would cut a long show's music short.
    std::size_t capacity = mixLength(durationSecs);
    if (maxSamples) capacity = std::min(capacity, sampleCap(*maxSamples));
    return withSession([&](TessalineSession* s) {
        Pcm pcm;
        // A whole show's music is tens of megabytes of fresh memory.
        pcm.samples.reserve(capacity);
        platform::media::adviseHugePages(pcm.samples.data(), capacity * sizeof(float));
        pcm.samples.resize(capacity);
        const std::int64_t written =
            tessaline_mix_preview_pcm(s, capacity ? pcm.samples.data() : emptyBuffer(), capacity, &pcm.sampleRate, durationSecs);
        if (written < 0) throwEngineError(s);
        const auto used = std::min(static_cast<std::size_t>(written), capacity);
        if (used < capacity) {  // no decoded sound, say: give the memory back
            pcm.samples.resize(used);
            pcm.samples.shrink_to_fit();
        }
        return pcm;
    });
}

std::string CorvinelleBridge::prepareExport(const std::string& outputPath, std::uint32_t width, std::uint32_t height,
                                            double fps) {
    refuseNul(outputPath, "output path");
    return withSession([&](TessalineSession* s) {
        const EngineText text = checkedText(s, tessaline_prepare_export(s, outputPath.c_str(), width, height, fps));
        return std::string(text.get());
    });
}

Pcm CorvinelleBridge::copyExportPCM(std::int64_t maxSamples) {
    const std::size_t capacity = sampleCap(maxSamples);
    return withSession([&](TessalineSession* s) {
        // Left uninitialised: the engine writes the part that is kept, and the untouched rest of a
        // generous cap costs address space only.
        const auto buffer = std::make_unique_for_overwrite<float[]>(capacity);
        Pcm pcm;
        const std::int64_t written =
            tessaline_copy_export_pcm(s, capacity ? buffer.get() : emptyBuffer(), capacity, &pcm.sampleRate);
        if (written < 0) throwEngineError(s);
        const auto used = std::min(static_cast<std::size_t>(written), capacity);
        pcm.samples.assign(buffer.get(), buffer.get() + used);
        return pcm;
    });
}

}  // namespace corvinelle::bridge

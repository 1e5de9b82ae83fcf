#pragma once

#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"
#include "engine/ffi/tessaline.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The application's one way into the media engine: one engine session and one lock per open
// project. Each operation makes one engine call and throws on failure: corvinelle::Error (Core,
// with the engine's own text) when the engine fails, JsonError when an argument has no JSON form
// or a returned record does not decode (the engine is not called in the first case).
//
// Threads: any thread may call; the model's editing runs on the main thread, sound mixing and the
// movie export off it. mutex_ is held for the whole of each engine call: the C call, the reading
// of the failure text, the copying, decoding and freeing of a returned text and the sound
// buffers, so calls never overlap and a failure reads its own text. Arguments are encoded before
// it is taken. Lock order: the bridge's mutex_, then the engine's session lock, then the
// engine's failure-text lock. Nothing under mutex_ calls the bridge again (it is not recursive).
namespace corvinelle::bridge {

// Mono float sound as the engine hands it back.
struct Pcm {
    std::vector<float> samples;
    std::uint32_t sampleRate = 0;
};

// The operations are virtual so that tests can watch the calls a caller makes (a subclass that
// logs and forwards); the application has no other subclass.
class CorvinelleBridge {
public:
    // Throws Error::session() when the engine gives no session.
    static std::shared_ptr<CorvinelleBridge> create();
    virtual ~CorvinelleBridge();
    CorvinelleBridge(const CorvinelleBridge&) = delete;
    CorvinelleBridge& operator=(const CorvinelleBridge&) = delete;

    // Asset counts after the call.
    virtual std::int32_t addFolder(const std::string& folderPath);
    virtual std::int32_t addFiles(const std::vector<std::string>& paths);
    virtual std::int32_t removeAssets(const std::vector<std::string>& paths);

    virtual void setDynamics(double value);
    virtual void setAssetOrder(const std::vector<std::string>& paths);
    virtual void setAssetDurations(const std::map<std::string, double>& secondsByPath);
    virtual void buildTimeline();
    // Whether files were added since the last build: their timeline is not built yet, so a
    // timeline fetched meanwhile says nothing about whether the engine kept them. Set by a
    // successful addFiles, cleared by a successful buildTimeline.
    bool hasMediaAddedSinceBuild();
    virtual TimelineDTO timeline();
    // The id and the point go to the engine as given; it parses the id and clamps the point.
    virtual void setManualFocus(const std::string& clipId, float x, float y);
    // Empty inSecs or outSecs mean "from the start" / "to the end" of every track.
    virtual void setPlaylist(const std::vector<std::string>& paths, const std::vector<double>& durations,
                     const std::vector<double>& inSecs = {}, const std::vector<double>& outSecs = {});
    // The samples are lent for the call only; the engine keeps its own copy.
    virtual void setDecodedAudio(const std::string& trackPath, std::span<const float> samples, std::uint32_t sampleRate);
    // Passed byte for byte.
    virtual void applyDetectionsJSON(const std::string& detectionsJson);
    virtual RenderPlanDTO renderPlan(std::uint32_t width = 1920, std::uint32_t height = 1080, double fps = 30.0);

    // The playlist mixed for a show of durationSecs: all ceil(durationSecs x 48000) samples, or at
    // most maxSamples when given (a negative cap counts as 0).
    virtual Pcm mixPreviewAudio(double durationSecs, std::optional<std::int64_t> maxSamples = std::nullopt);
    // The export metadata text as the engine wrote it. Prepares the engine's export plan.
    virtual std::string prepareExport(const std::string& outputPath, std::uint32_t width = 1920,
                              std::uint32_t height = 1080, double fps = 30.0);
    // The first maxSamples samples of the prepared export's sound (a negative cap counts as 0).
    virtual Pcm copyExportPCM(std::int64_t maxSamples = kExportCopyDefaultSamples);

    static constexpr std::int64_t kExportCopyDefaultSamples = 86'400'000;  // 30 minutes at 48 kHz

protected:
    // Takes ownership of `session`, which must not be null.
    explicit CorvinelleBridge(TessalineSession* session) : session_(session) {}
    // A new engine session; throws Error::session() when the engine gives none.
    static TessalineSession* openSession();

    template <class Body>
    auto withSession(Body&& body) {
        std::lock_guard lock(mutex_);
        return body(session_);
    }

private:
    std::mutex mutex_;
    // -- guarded by mutex_
    TessalineSession* session_;  // never null in a constructed bridge
    bool mediaAddedSinceBuild_ = false;
};

// The engine's failure text for a handle, copied; "Unknown Corvinelle error" for a NULL handle
// or when the engine has none. Call it under the bridge's lock, right after the failing call.
std::string lastErrorText(TessalineSession* session);

// The four JSON texts setPlaylist sends, in order: paths, durations, in points, out points. An
// empty in or out list becomes one 0 per path; any other list, and the durations, go unchanged.
struct PlaylistTexts {
    std::string paths;
    std::string durations;
    std::string inSecs;
    std::string outSecs;
};
PlaylistTexts playlistTexts(const std::vector<std::string>& paths, const std::vector<double>& durations,
                            const std::vector<double>& inSecs, const std::vector<double>& outSecs);

}  // namespace corvinelle::bridge

#pragma once

#include "app/bridge/CorvinelleBridge.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The real engine bridge, watched: every operation is logged by name and forwarded to a real
// engine session. A scripted failure (Error::core with the given text) replaces the engine call
// only where the engine cannot be made to fail on demand; a hold keeps the bridge's lock taken
// for a set time before each call, as a long scan or mix does.
//
// Threads: any thread, like the bridge; the script and the log are guarded by scriptMutex_.
namespace corvinelle::model {

class ScriptedBridge : public bridge::CorvinelleBridge {
public:
    ScriptedBridge() : CorvinelleBridge(openSession()) {}
    static std::shared_ptr<ScriptedBridge> make() { return std::make_shared<ScriptedBridge>(); }

    std::vector<std::string> calls() const;
    // The values setDynamics was given, in call order.
    std::vector<double> dynamicsValues() const;
    void clearCalls();
    // A later call of `operation` ("buildTimeline", "renderPlan", ...) throws instead: the next
    // one, or the one after `passing` more calls that go through.
    void failNext(const std::string& operation, const std::string& message, int passing = 0);
    // Each later call first holds the bridge's lock for `hold`.
    void holdLockFor(std::chrono::milliseconds hold);

    std::int32_t addFolder(const std::string& folderPath) override;
    std::int32_t addFiles(const std::vector<std::string>& paths) override;
    std::int32_t removeAssets(const std::vector<std::string>& paths) override;
    void setDynamics(double value) override;
    void setAssetOrder(const std::vector<std::string>& paths) override;
    void setAssetDurations(const std::map<std::string, double>& secondsByPath) override;
    void buildTimeline() override;
    bridge::TimelineDTO timeline() override;
    void setManualFocus(const std::string& clipId, float x, float y) override;
    void setPlaylist(const std::vector<std::string>& paths, const std::vector<double>& durations,
                     const std::vector<double>& inSecs = {}, const std::vector<double>& outSecs = {}) override;
    void setDecodedAudio(const std::string& trackPath, std::span<const float> samples,
                         std::uint32_t sampleRate) override;
    void applyDetectionsJSON(const std::string& detectionsJson) override;
    bridge::RenderPlanDTO renderPlan(std::uint32_t width = 1920, std::uint32_t height = 1080,
                                     double fps = 30.0) override;
    bridge::Pcm mixPreviewAudio(double durationSecs, std::optional<std::int64_t> maxSamples = std::nullopt) override;
    std::string prepareExport(const std::string& outputPath, std::uint32_t width = 1920, std::uint32_t height = 1080,
                              double fps = 30.0) override;
    bridge::Pcm copyExportPCM(std::int64_t maxSamples = kExportCopyDefaultSamples) override;

private:
    // Logs the call, holds the lock as scripted, and throws a scripted failure.
    void enter(const char* operation);

    mutable std::mutex scriptMutex_;
    // -- guarded by scriptMutex_
    std::vector<std::string> calls_;
    std::vector<double> dynamicsValues_;
    // By operation, in call order: a message fails that call, none lets it through.
    std::map<std::string, std::vector<std::optional<std::string>>> failures_;
    std::chrono::milliseconds hold_{0};
};

}  // namespace corvinelle::model

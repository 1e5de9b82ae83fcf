/*
 * Each override calls `enter()` and then the base method of the same name. `enter()` logs the call
 * and takes its next scripted step under scriptMutex_, then waits and throws with that mutex free
 * again. A failing call is therefore logged but does not reach the engine. Tests write the script
 * through `failNext` and `holdLockFor` and read the log as copies, so other threads may keep
 * calling meanwhile.
 */
#include "tests/app/model/ScriptedBridge.h"

#include "app/bridge/CorvinelleError.h"

#include <algorithm>
#include <thread>

namespace corvinelle::model {

std::vector<std::string> ScriptedBridge::calls() const {
    std::lock_guard lock(scriptMutex_);
    return calls_;
}

std::vector<double> ScriptedBridge::dynamicsValues() const {
    std::lock_guard lock(scriptMutex_);
    return dynamicsValues_;
}

// Only the log is emptied: failures still waiting and the hold stay in force.
void ScriptedBridge::clearCalls() {
    std::lock_guard lock(scriptMutex_);
    calls_.clear();
    dynamicsValues_.clear();
}

void ScriptedBridge::failNext(const std::string& operation, const std::string& message, int passing) {
    std::lock_guard lock(scriptMutex_);
    auto& script = failures_[operation];
    // Steps are added behind those still waiting, so `passing` counts from the end of the script.
    // On an empty script, passing = 2 gives none, none, message: the third call fails. Two plain
    // calls in a row fail the next two calls. A negative count is taken as 0.
    script.insert(script.end(), static_cast<std::size_t>(std::max(passing, 0)), std::nullopt);
    script.emplace_back(message);
}

void ScriptedBridge::holdLockFor(std::chrono::milliseconds hold) {
    std::lock_guard lock(scriptMutex_);
    // Stays until it is set again; zero turns the waiting off.
    hold_ = hold;
}

void ScriptedBridge::enter(const char* operation) {
    std::chrono::milliseconds hold{0};
    std::optional<std::string> failure;
    {
        std::lock_guard lock(scriptMutex_);
        calls_.emplace_back(operation);
        hold = hold_;
        // Without an entry, or once its steps are used up, an operation goes through.
        if (auto it = failures_.find(operation); it != failures_.end() && !it->second.empty()) {
            failure = it->second.front();  // none: this call goes through
            // Taken out under the same lock as the log entry, so two threads cannot use one step
            // twice and steps follow the logged order.
            it->second.erase(it->second.begin());
        }
    }
    // Sleeps inside the session call but outside scriptMutex_, so a test can still read the log or
    // change the script during the hold. A scripted failure comes only after the wait.
    if (hold.count() > 0) withSession([&](TessalineSession*) { std::this_thread::sleep_for(hold); });
    if (failure) throw Error::core(*failure);
}

std::int32_t ScriptedBridge::addFolder(const std::string& folderPath) {
    enter("addFolder");
    return CorvinelleBridge::addFolder(folderPath);
}
std::int32_t ScriptedBridge::addFiles(const std::vector<std::string>& paths) {
    enter("addFiles");
    return CorvinelleBridge::addFiles(paths);
}
std::int32_t ScriptedBridge::removeAssets(const std::vector<std::string>& paths) {
    enter("removeAssets");
    return CorvinelleBridge::removeAssets(paths);
}
void ScriptedBridge::setDynamics(double value) {
    {
        std::lock_guard lock(scriptMutex_);
        // Recorded before `enter()` can throw, so the value of a failed call is listed too.
        dynamicsValues_.push_back(value);
    }
    enter("setDynamics");
    CorvinelleBridge::setDynamics(value);
}
void ScriptedBridge::setAssetOrder(const std::vector<std::string>& paths) {
    enter("setAssetOrder");
    CorvinelleBridge::setAssetOrder(paths);
}
void ScriptedBridge::setAssetDurations(const std::map<std::string, double>& secondsByPath) {
    enter("setAssetDurations");
    CorvinelleBridge::setAssetDurations(secondsByPath);
}
void ScriptedBridge::buildTimeline() {
    enter("buildTimeline");
    CorvinelleBridge::buildTimeline();
}
bridge::TimelineDTO ScriptedBridge::timeline() {
    // Scripted apart from "buildTimeline", so reading the timeline can fail after a build that
    // went through.
    enter("timeline");
    return CorvinelleBridge::timeline();
}
void ScriptedBridge::setManualFocus(const std::string& clipId, float x, float y) {
    enter("setManualFocus");
    CorvinelleBridge::setManualFocus(clipId, x, y);
}
void ScriptedBridge::setPlaylist(const std::vector<std::string>& paths, const std::vector<double>& durations,
                                 const std::vector<double>& inSecs, const std::vector<double>& outSecs) {
    enter("setPlaylist");
    CorvinelleBridge::setPlaylist(paths, durations, inSecs, outSecs);
}
void ScriptedBridge::setDecodedAudio(const std::string& trackPath, std::span<const float> samples,
                                     std::uint32_t sampleRate) {
    enter("setDecodedAudio");
    CorvinelleBridge::setDecodedAudio(trackPath, samples, sampleRate);
}
void ScriptedBridge::applyDetectionsJSON(const std::string& detectionsJson) {
    enter("applyDetectionsJSON");
    CorvinelleBridge::applyDetectionsJSON(detectionsJson);
}
bridge::RenderPlanDTO ScriptedBridge::renderPlan(std::uint32_t width, std::uint32_t height, double fps) {
    enter("renderPlan");
    return CorvinelleBridge::renderPlan(width, height, fps);
}
bridge::Pcm ScriptedBridge::mixPreviewAudio(double durationSecs, std::optional<std::int64_t> maxSamples) {
    enter("mixPreviewAudio");
    return CorvinelleBridge::mixPreviewAudio(durationSecs, maxSamples);
}
std::string ScriptedBridge::prepareExport(const std::string& outputPath, std::uint32_t width, std::uint32_t height,
                                          double fps) {
    // Has its own script beside "copyExportPCM", so a test can fail an export at either step.
    enter("prepareExport");
    return CorvinelleBridge::prepareExport(outputPath, width, height, fps);
}
bridge::Pcm ScriptedBridge::copyExportPCM(std::int64_t maxSamples) {
    enter("copyExportPCM");
    return CorvinelleBridge::copyExportPCM(maxSamples);
}

}  // namespace corvinelle::model

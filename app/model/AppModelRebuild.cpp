#include "app/model/AppModel.h"

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/intake/VisionAnalyzer.h"
#include "app/looks/TitleSlide.h"
#include "app/platform/async/MainThreadWaits.h"
#include "app/platform/async/RunDetached.h"

namespace corvinelle::model {

using TimelineAdoption::Fetched;

std::vector<std::string> AppModel::knownMediaPaths() const {
    std::vector<std::string> paths;
    paths.reserve(mediaFiles_.size() + mediaOrder_.size() + (timeline_ ? timeline_->clips.size() : 0));
    for (const auto& file : mediaFiles_) paths.push_back(file.string());
    for (const auto& entry : mediaOrder_) {
        if (!looks::TitleSlide::isTitlePath(entry)) paths.push_back(entry);
    }
    if (timeline_) {
        for (const auto& clip : timeline_->clips) {
            if (!looks::TitleSlide::isTitleClip(clip)) paths.push_back(clip.asset_path);
        }
    }
    return paths;
}

async::Task<void> AppModel::publishTimeline(Session session, Fetched fetched) {
    auto push = [session, order = mediaOrder_] {
        try {
            session->setAssetOrder(order);
        } catch (const std::exception&) {
            // The engine keeps its previous order; the timeline is shown all the same.
        }
        // Read again in the last job before the adoption: files another chain added after this
        // build are in mediaFiles by the time this chain resumes.
        return session->hasMediaAddedSinceBuild();
    };
    if (co_await engineQueue_.run(push)) fetched.mediaAddedSinceBuild = true;
    adoptFetched(std::move(fetched));
}

async::Task<void> AppModel::rebuildTimeline(QString prefix) {
    Session session = bridge_;
    if (!session) co_return;
    setStatus(prefix + QStringLiteral(" — building timeline…"));

    auto energy = [session, value = dynamics_] { session->setDynamics(value); };
    co_await engineQueue_.run(energy);
    co_await pushAssetOrderToCore(session);
    co_await syncVideoDurationsToCore(session);
    Fetched first = co_await buildAndFetch(session, true, true);
    // The engine's clips, before adoption edits them, are what the analysis looks at.
    std::vector<bridge::ClipDTO> firstClips = first.timeline.clips;
    co_await publishTimeline(session, std::move(first));

    co_await async::yieldToMain();  // the first timeline is drawn before the analysis starts
    setStatus(prefix + QStringLiteral(" — analyzing faces…"));
    auto analysis = [analyze = analyze_, clips = firstClips]() -> std::optional<std::string> {
        if (analyze) return analyze(clips);
        return intake::VisionAnalyzer::analyzeAll(clips, 0);
    };
    const std::optional<std::string> detections = co_await async::runDetached(analysis);

    // The focus points go onto the second build's clips when it succeeds, else the first's.
    std::vector<bridge::ClipDTO> focusClips = std::move(firstClips);
    if (detections) {
        try {
            auto apply = [session, text = *detections] { session->applyDetectionsJSON(text); };
            co_await engineQueue_.run(apply);
            co_await pushAssetOrderToCore(session);
            co_await syncVideoDurationsToCore(session);
            Fetched second = co_await buildAndFetch(session, true, false);
            focusClips = std::move(second.timeline.clips);
        } catch (const std::exception&) {
            // The engine keeps what the completed steps gave it; the first timeline stands.
        }
    }

    auto finish = [session, clips = std::move(focusClips), focus = focusOverrides_, paths = pathsToNormalise()] {
        for (const auto& clip : clips) {
            const auto point = focus.find(clip.asset_path);
            if (point == focus.end()) continue;
            session->setManualFocus(clip.id, static_cast<float>(point->second.x), static_cast<float>(point->second.y));
        }
        return fetchTimeline(*session, false, true, paths);
    };
    Fetched last = co_await engineQueue_.run(finish);
    co_await publishTimeline(session, std::move(last));
    bridge::NotificationHub::instance().post(QString(bridge::corvinellePreviewAudioNeedsReload));
}

}  // namespace corvinelle::model

/*
 * Carries timelines from the engine session into the model, and media order, video lengths,
 * dynamics and focus points the other way. Session calls run as jobs on engineQueue_ and work on
 * copies taken beforehand, so they do not read the model while it changes. What a job fetches
 * returns as a Fetched, and adoptTimeline turns it into the state on show. A rebuild pushes order
 * and lengths first, builds, then sets the focus points and refreshes.
 */
#include "app/model/AppModel.h"

#include "app/document/MediaInventory.h"
#include "app/intake/AudioLoudnessCache.h"
#include "app/intake/MediaKind.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/TimelineMath.h"
#include "app/model/VideoLengthScan.h"

#include <algorithm>
#include <new>
#include <utility>

namespace corvinelle::model {

namespace fs = std::filesystem;
namespace TitleSlide = looks::TitleSlide;
namespace TimelineMath = motion::TimelineMath;
using TimelineAdoption::Fetched;
using TimelineAdoption::NormalForms;

// Runs inside engine jobs, so it uses no model state and receives the model's paths as an
// argument. A failed build or timeline read reaches the caller as an exception; only a failed plan
// is absorbed.
Fetched AppModel::fetchTimeline(bridge::CorvinelleBridge& session, bool build, bool withPlan,
                                const std::vector<std::string>& knownPaths) {
    if (build) session.buildTimeline();
    Fetched fetched;
    fetched.timeline = session.timeline();
    if (withPlan) {
        try {
            fetched.plan = session.renderPlan();
        } catch (const std::exception&) {
            // The timeline is shown without a plan; the preview draws nothing until the next one.
        }
    }
    fetched.mediaAddedSinceBuild = session.hasMediaAddedSinceBuild();
    // Normal forms are worked out within the job so that adoptTimeline finds them ready. A path
    // that is both a clip and a known path is normalised once.
    const auto addForm = [&](const std::string& path) {
        if (TitleSlide::isTitlePath(path) || fetched.forms.contains(path)) return;
        fetched.forms.emplace(path, document::normalizedMediaPath(path).string());
    };
    for (const auto& clip : fetched.timeline.clips) addForm(clip.asset_path);
    for (const auto& path : knownPaths) addForm(path);
    return fetched;
}

// A file in both lists appears twice here; fetchTimeline skips the repeat.
std::vector<std::string> AppModel::pathsToNormalise() const {
    std::vector<std::string> paths = mediaOrder_;
    paths.reserve(paths.size() + mediaFiles_.size());
    for (const auto& file : mediaFiles_) paths.push_back(file.string());
    return paths;
}

// ---- Rules the adoption reads ----

bool AppModel::isVideoPath(const std::string& path) const {
    if (TitleSlide::isTitlePath(path)) return false;
    // The scans warm the kind table, so this does not probe a file on the main thread.
    return videoLengths_.contains(path) || intake::MediaKind::isVideo(path);
}

// The two functions read the model through this, so the rules must not outlive it. A video whose
// length has not been scanned reports 0.0.
ClipLengthRules AppModel::lengthRules() const {
    return ClipLengthRules{
        .isVideo = [this](const std::string& path) { return isVideoPath(path); },
        .sourceDuration =
            [this](const std::string& path) {
                const auto found = videoLengths_.find(path);
                return found != videoLengths_.end() ? found->second : 0.0;
            },
        .designedDurations = designedDurations_,
        .timeline = timeline_,
        .dynamics = dynamics_,
    };
}

double AppModel::maxDurationSecs(const std::string& path) const { return lengthRules().maxDurationSecs(path); }

// The result refers into the cache, and a later call that adds a path to a full cache empties it
// first, so use or copy the text before asking for another path.
const std::string& AppModel::normalForm(const std::string& path) {
    if (const auto found = normalForms_.find(path); found != normalForms_.end()) return found->second;
    if (normalForms_.size() >= maxRememberedNormalForms) normalForms_.clear();
    return normalForms_.emplace(path, normalizedPath(path)).first->second;
}

// ---- Fetching and adopting ----

async::Task<Fetched> AppModel::buildAndFetch(Session session, bool build, bool withPlan) {
    // The known paths are collected while the job is being made, not when it runs. The session
    // must not be null, as the job dereferences it unchecked.
    auto job = [session, build, withPlan, knownPaths = pathsToNormalise()] {
        return fetchTimeline(*session, build, withPlan, knownPaths);
    };
    co_return co_await engineQueue_.run(job);
}

void AppModel::adoptFetched(Fetched fetched) {
    adoptTimeline(std::move(fetched.timeline), std::move(fetched.plan), fetched.forms, fetched.mediaAddedSinceBuild);
}

// Makes a fetched timeline the one on show. The order of steps matters: lengths, title and deck
// are settled before the timeline is published, and the plan, selection and status are then
// derived from the published one. An empty timeline without a plan is how the title slide is shown
// alone.
void AppModel::adoptTimeline(bridge::TimelineDTO timeline, std::optional<bridge::RenderPlanDTO> plan,
                             const NormalForms& forms, bool mediaAddedSinceBuild) {
    // Emptied before the new forms go in rather than during the loop, so all forms of this
    // adoption are kept.
    if (normalForms_.size() + forms.size() > maxRememberedNormalForms) normalForms_.clear();
    for (const auto& [path, form] : forms) normalForms_.insert_or_assign(path, form);
    const TimelineAdoption::FormOf formOf = [this](const std::string& path) -> const std::string& {
        return normalForm(path);
    };

    setMediaOrder(TimelineAdoption::syncMediaOrder(mediaOrder_, timeline.clips, formOf));
    // Files added since the last build are not in this timeline yet: it cannot tell whether the
    // engine kept them.
    if (!mediaAddedSinceBuild) {
        if (auto kept = TimelineAdoption::keptMediaFiles(mediaFiles_, timeline.clips, formOf)) {
            setMediaFiles(std::move(*kept));
        }
    }

    // The engine's lengths before the user's: what a dropped override returns to.
    for (const auto& clip : timeline.clips) designedDurations_[clip.asset_path] = clip.duration_secs;
    // The title's length depends on the dynamics, so it is entered under its pseudo path at each
    // adoption.
    designedDurations_[std::string(TitleSlide::assetPath)] = TitleSlide::durationSecs(dynamics_);

    // Made after the loop above has refreshed the designed lengths. The timeline_ it is given is
    // still the previous one.
    const ClipLengthRules rules = lengthRules();
    rules.apply(timeline, durationOverrides_);
    bridge::TimelineDTO adopted = TitleSlide::injectTitleClip(timeline, titleSlideEnabled_, dynamics_);
    // Again, now that the title clip is in: its own override and the clip after it.
    rules.apply(adopted, durationOverrides_);
    adopted = motion::deck::decorate(adopted, deckOfCardsSettings_);
    // Overrides and the title clip can change the engine's total, so it is worked out again before
    // the timeline and the status text use it.
    adopted.total_duration_secs = TimelineMath::totalDuration(adopted, adopted.total_duration_secs);
    // Read now because the next step moves the timeline away.
    const std::size_t clipCount = adopted.clips.size();
    const double total = adopted.total_duration_secs;
    setTimeline(std::move(adopted));
    const bridge::TimelineDTO& shown = *timeline_;

    std::optional<bridge::RenderPlanDTO> adoptedPlan;
    // The exchange hands the retired plan's storage to the new plan and leaves an empty one
    // behind; setRenderPlan then retires the plan being replaced.
    if (plan && bridge_) {
        try {
            // The title layer goes into the engine's own plan only: a realigned plan would shift twice.
            adoptedPlan = TimelineMath::realignPlan(TitleSlide::injectTitleLayer(*plan, shown), shown,
                                                    std::exchange(retiredPlan_, {}));
        } catch (const std::bad_alloc&) {
            // An absurd total (a damaged video's length) asks for more frame times than fit.
        } catch (const std::length_error&) {
        }
    }
    // Also called with no plan, so that the old plan does not stay beside a new timeline.
    setRenderPlan(std::move(adoptedPlan));

    pruneClipSelection(timeline_->clips);
    setStatus(QString::fromStdString(TimelineAdoption::statusText(clipCount, total)));
    prefetchVideoAudioNormalization();
    emit willChange();  // observers redraw once after all of the above
}

void AppModel::prefetchVideoAudioNormalization() {
    if (!timeline_) return;
    std::vector<fs::path> videos;
    for (const auto& clip : timeline_->clips) {
        if (isVideoPath(clip.asset_path)) videos.emplace_back(clip.asset_path);
    }
    if (!videos.empty()) intake::AudioLoudness::Cache::shared().prefetch(videos);
}

// With the title slide off this does nothing, and whatever is shown stays.
void AppModel::seedTitleOnlyTimelineIfNeeded() {
    if (!titleSlideEnabled_) return;
    adoptTimeline(bridge::TimelineDTO{}, std::nullopt, {});
}

void AppModel::clearTitleOnlyTimelineIfNeeded() {
    if (!timeline_) return;
    // One clip other than the title keeps the timeline. A timeline with no clips at all passes
    // this test and is cleared too.
    if (std::ranges::any_of(timeline_->clips, [](const auto& clip) { return !TitleSlide::isTitleClip(clip); })) return;
    setTimeline(std::nullopt);
    setRenderPlan(std::nullopt);
    if (selectedClipId_ && *selectedClipId_ == TitleSlide::clipId) clearClipSelection();
    emit willChange();
}

// Reads the engine's last build without starting a new one. The focus points are set before the
// fetch, within the same job, so the timeline and plan are read with them in place.
async::Task<void> AppModel::refreshTimelineFromBridge(Session session) {
    if (!session) {
        seedTitleOnlyTimelineIfNeeded();
        co_return;
    }
    std::optional<Fetched> fetched;
    try {
        auto job = [session, focus = focusOverrides_, knownPaths = pathsToNormalise()] {
            // An engine timeline holds no title clip: every clip with a saved point gets it.
            for (const auto& clip : session->timeline().clips) {
                // Points are saved by path, so two clips of the same file receive the same one.
                const auto point = focus.find(clip.asset_path);
                if (point == focus.end()) continue;
                session->setManualFocus(clip.id, static_cast<float>(point->second.x),
                                        static_cast<float>(point->second.y));
            }
            return fetchTimeline(*session, false, true, knownPaths);
        };
        fetched = co_await engineQueue_.run(job);
    } catch (const std::exception&) {
        // No message: the model keeps what it shows, or the title alone.
    }
    if (fetched) {
        adoptFetched(std::move(*fetched));
    } else {
        seedTitleOnlyTimelineIfNeeded();
    }
}

// ---- Pushes ----

async::Task<void> AppModel::pushAssetOrderToCore(Session session) {
    if (!session) co_return;
    auto job = [session, order = mediaOrder_] { session->setAssetOrder(order); };
    co_await engineQueue_.run(job);
}

// The scan runs detached from both the model and the engine queue. Its result replaces
// videoLengths_ as a whole, which isVideoPath and the length rules read, even when no length is
// worth sending.
async::Task<void> AppModel::syncVideoDurationsToCore(Session session) {
    if (!session) co_return;
    auto scan = [files = mediaFiles_, folders = folders_] { return VideoLengthScan::scan(files, folders); };
    videoLengths_ = co_await async::runDetached(scan, async::Priority::UserInitiated);
    std::map<std::string, double> lengths = VideoLengthScan::sendable(videoLengths_);
    if (lengths.empty()) co_return;
    auto job = [session, lengths = std::move(lengths)] { session->setAssetDurations(lengths); };
    co_await engineQueue_.run(job);
}

// Takes clip ids from the timeline on show, which right after a build is still the earlier one;
// refreshTimelineFromBridge sets the points again by the engine's own clips.
async::Task<void> AppModel::applyFocusOverrides(Session session) {
    if (!session || !timeline_) co_return;
    struct Point {
        std::string clipId;
        float x, y;
    };
    std::vector<Point> points;
    for (const auto& clip : timeline_->clips) {
        // The title clip is added by the model, so the engine has no clip to match it.
        if (TitleSlide::isTitleClip(clip)) continue;
        const auto found = focusOverrides_.find(clip.asset_path);
        if (found == focusOverrides_.end()) continue;
        points.push_back({clip.id, static_cast<float>(found->second.x), static_cast<float>(found->second.y)});
    }
    if (points.empty()) co_return;
    auto job = [session, points = std::move(points)] {
        for (const auto& point : points) {
            try {
                session->setManualFocus(point.clipId, point.x, point.y);
            } catch (const std::exception&) {
                // A point the engine refuses costs only itself.
            }
        }
    };
    co_await engineQueue_.run(job);
}

// The order and lengths go first because the build works from them. A failure up to the build
// leaves through the caller and nothing is adopted. Needs a session, unlike the pushes, which
// return at once on null.
async::Task<void> AppModel::buildFromPushedState(Session session) {
    co_await pushAssetOrderToCore(session);
    co_await syncVideoDurationsToCore(session);
    auto build = [session] { session->buildTimeline(); };
    co_await engineQueue_.run(build);
    co_await applyFocusOverrides(session);
    co_await refreshTimelineFromBridge(session);
}

async::Task<void> AppModel::applyDynamicsToCore() {
    // Held for the whole chain, so every step talks to the same session even if bridge_ is
    // replaced during a wait.
    Session session = bridge_;
    if (!session) co_return;
    try {
        auto push = [session, value = dynamics_] { session->setDynamics(value); };
        co_await engineQueue_.run(push);
        // Without a timeline the engine keeps the value for its next build.
        if (!timeline_) co_return;
        // The same pushes as in buildFromPushedState, but here a failure becomes the status text
        // and the timeline on show stays.
        co_await pushAssetOrderToCore(session);
        co_await syncVideoDurationsToCore(session);
        auto build = [session] { session->buildTimeline(); };
        co_await engineQueue_.run(build);
    } catch (const std::exception& failure) {
        setStatus(QString::fromUtf8(failure.what()));
        co_return;
    }
    co_await applyFocusOverrides(session);
    co_await refreshTimelineFromBridge(session);
}

}  // namespace corvinelle::model

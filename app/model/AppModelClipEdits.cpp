/*
 * Applies trims, length resets and manual focus points to the model, and brings the timeline,
 * render plan, undo stack and autosave along with them. A trim is patched into a copy of the
 * timeline at once, without an engine rebuild, while a reset or a focus placement goes through the
 * session and adopts the timeline that comes back. The undo checkpoint comes before stored values
 * change, because it snapshots the model as it stands. Overrides and designed lengths are keyed by
 * asset path, so clips made from one file share them.
 */
#include "app/model/AppModel.h"

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/TimelineMath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

namespace corvinelle::model {

namespace TitleSlide = looks::TitleSlide;
namespace TimelineMath = motion::TimelineMath;

namespace {

constexpr double kDesignToleranceSecs = 0.02;  // a length this close to the design is no change
constexpr double kTrimmedInSecs = 0.001;
constexpr double kTrimmedLengthSecs = 0.05;

// In the C locale whatever the process's: Qt sets LC_NUMERIC from the environment.
std::string fixed(double value, int decimals) {
    // The buffer bounds the result: 12.34 with one decimal gives "12.3", while a value such as
    // 1e70 needs more than 64 characters, so to_chars reports an error and the text becomes "0".
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// The pointer leads into the timeline's own clip vector, so it must not be used after that
// timeline is replaced. Null means no timeline or no clip with this path.
const bridge::ClipDTO* firstClipOf(const OptionalTimeline& timeline, const std::string& path) {
    if (!timeline) return nullptr;
    const auto found = std::ranges::find(timeline->clips, path, &bridge::ClipDTO::asset_path);
    return found != timeline->clips.end() ? &*found : nullptr;
}

}  // namespace

void AppModel::postPreviewAudioReload() {
    bridge::NotificationHub::instance().post(QString(bridge::corvinellePreviewAudioNeedsReload));
}

std::optional<bridge::RenderPlanDTO> AppModel::realignedPlan(const bridge::RenderPlanDTO& plan,
                                                           const bridge::TimelineDTO& timeline) {
    try {
        // std::exchange empties retiredPlan_ before the call starts, so a retired plan is handed
        // over once, even when the realignment runs out of memory.
        return TimelineMath::realignPlan(plan, timeline, std::exchange(retiredPlan_, {}));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Callers pass this straight to setRenderPlan, so a failed allocation drops the plan instead
    // of keeping one with old timings. The next trim then finds no plan and fetches a new one.
    return std::nullopt;
}

void AppModel::endUndoCoalescing() { undoStack_.endCoalescing(); }

// ---- Trims ----

void AppModel::setClipTrim(const std::string& path, double durationSecs, double inSecs, bool reloadAudio) {
    // The key holds the path, so successive trims of one clip merge into a single undo step until
    // endUndoCoalescing closes it.
    registerUndoCheckpoint("Trim Clip", "clipTrim:" + path);

    // Without a clip the proposal is clamped as for a clip with no incoming transition.
    bridge::ClipDTO placeholder;
    placeholder.id = placeholder.asset_id = placeholder.asset_path = path;
    placeholder.duration_secs = durationSecs;
    placeholder.transition = "crossfade_depth";
    placeholder.transition_secs = 0.0;
    placeholder.focus = bridge::FocusDTO{"auto", std::nullopt, std::nullopt};
    const bridge::ClipDTO* clip = firstClipOf(timeline_, path);

    const ClipLengthRules rules = lengthRules();
    const document::DurationOverride fitted = rules.clamped(path, {durationSecs, inSecs}, clip ? *clip : placeholder);
    const auto designed = designedDurations_.find(path);
    const double design = designed != designedDurations_.end() ? designed->second : fitted.durationSecs;
    // With a design of 5.0 s and an in-point of 0, a fitted length of 5.01 removes the override
    // and 5.03 stores one. With no recorded design the length is compared with itself, so the
    // in-point alone decides.
    if (std::abs(fitted.durationSecs - design) < kDesignToleranceSecs && fitted.inSecs < kDesignToleranceSecs) {
        durationOverrides_.erase(path);
    } else {
        durationOverrides_[path] = fitted;
    }
    // The override waits for the next adoption.
    if (!timeline_) return;

    bridge::TimelineDTO patched = *timeline_;
    rules.apply(patched, durationOverrides_);
    // try_emplace leaves a design length that is already recorded for the title untouched.
    designedDurations_.try_emplace(std::string(TitleSlide::assetPath), TitleSlide::durationSecs(dynamics_));
    setTimeline(motion::deck::decorate(patched, deckOfCardsSettings_));

    if (renderPlan_) {
        // The published plan already holds the title layer: re-timing is enough.
        setRenderPlan(realignedPlan(*renderPlan_, *timeline_));
    } else if (bridge_ && !trimPlanPending_) {
        // A drag calls this method many times; the flag keeps it to one fetch at a time.
        trimPlanPending_ = true;
        async::spawn(fetchPlanAfterTrim(bridge_), lifetime_);
    }
    emit willChange();
    scheduleAutosave();

    if (reloadAudio) {
        // The last call of a drag closes the undo step, so the next trim of this clip gets its
        // own.
        endUndoCoalescing();
        postPreviewAudioReload();
    }
}

async::Task<void> AppModel::fetchPlanAfterTrim(Session session) {
    std::optional<bridge::RenderPlanDTO> plan;
    try {
        auto job = [session] { return session->renderPlan(); };
        plan = co_await engineQueue_.run(job);
    } catch (const std::exception&) {
        // The plan stays none; the next adoption brings one.
    }
    // Cleared before the checks below, so that none of their early exits can block later fetches.
    trimPlanPending_ = false;
    // The model may have changed during the await: the result is dropped if a plan arrived
    // meanwhile, the timeline went away or another session took over. Otherwise it is realigned to
    // the current timeline, which includes trims made while waiting.
    if (!plan || renderPlan_ || !timeline_ || session != bridge_) co_return;
    setRenderPlan(realignedPlan(TitleSlide::injectTitleLayer(*plan, *timeline_), *timeline_));
    emit willChange();
}

void AppModel::resetVideoLength(const std::string& path, bool reloadAudio) {
    if (TitleSlide::isTitlePath(path) || !isVideoPath(path)) return;
    const ClipLengthRules rules = lengthRules();
    const double source = rules.sourceDuration(path);
    // A source of 12 s, if above the minimum, gives a length of 12 s from an in-point of 0. A
    // source length at or below the minimum falls back to the longest length the rules allow.
    const double length = source > ClipLengthRules::minSourceSecs ? source : rules.maxDurationSecs(path);
    setClipTrim(path, length, 0.0, reloadAudio);
}

bool AppModel::videoHasTrim(const std::string& path) const {
    // Any one of three signs counts as a trim: a moved in-point, a stored override, or a clip
    // length away from its design. For a design of 4.0 s, 4.06 counts and 4.04 does not. Without a
    // clip only the override can answer.
    if (TitleSlide::isTitlePath(path) || !isVideoPath(path)) return false;
    const bridge::ClipDTO* clip = firstClipOf(timeline_, path);
    if (clip && clip->trim_in_secs > kTrimmedInSecs) return true;
    if (durationOverrides_.contains(path)) return true;
    const auto designed = designedDurations_.find(path);
    return clip && designed != designedDurations_.end() &&
           std::abs(designed->second - clip->duration_secs) > kTrimmedLengthSecs;
}

async::Task<TimelineAdoption::Fetched> AppModel::buildFromModel(Session session) {
    // Dynamics, asset order and video durations must reach the session before buildTimeline; focus
    // points follow the build, and the fetch comes last so that it reads the outcome of all these
    // steps. An exception from any step ends the sequence and goes to the caller.
    auto energy = [session, value = dynamics_] { session->setDynamics(value); };
    co_await engineQueue_.run(energy);
    co_await pushAssetOrderToCore(session);
    co_await syncVideoDurationsToCore(session);
    auto build = [session] { session->buildTimeline(); };
    co_await engineQueue_.run(build);
    co_await applyFocusOverrides(session);
    co_return co_await buildAndFetch(session, false, true);
}

async::Task<void> AppModel::resetDurations() {
    if (durationOverrides_.empty()) co_return;
    registerUndoCheckpoint("Reset Durations");
    durationOverrides_.clear();
    designedDurations_.clear();
    Session session = bridge_;
    if (!session) {
        scheduleAutosave();
        co_return;
    }

    try {
        TimelineAdoption::Fetched fetched = co_await buildFromModel(session);
        const std::size_t engineClips = fetched.timeline.clips.size();
        // Copied because fetched is moved into the adoption next; the status total falls back to
        // it if no timeline is set afterwards.
        const bridge::TimelineDTO engineTimeline = fetched.timeline;
        adoptFetched(std::move(fetched));

        const bridge::TimelineDTO& shown = timeline_ ? *timeline_ : engineTimeline;
        const double total = TimelineMath::totalDuration(shown, shown.total_duration_secs);
        setStatus(QString::fromStdString("Slide durations reset · " + std::to_string(engineClips) + " clips · " +
                                         fixed(total, 1) + "s"));
        emit willChange();
        scheduleAutosave();
        postPreviewAudioReload();
    } catch (const std::exception& failure) {
        if (timeline_) {
            // With both maps empty every clip keeps its length and starts its source at 0.
            bridge::TimelineDTO kept = *timeline_;
            lengthRules().apply(kept, durationOverrides_);
            setTimeline(std::move(kept));
            if (renderPlan_) setRenderPlan(realignedPlan(*renderPlan_, *timeline_));
            emit willChange();
        }
        setStatus(QString::fromUtf8(failure.what()));
        scheduleAutosave();
    }
}

// ---- Focus points ----

async::Task<void> AppModel::setFocus(std::string clipId, double x, double y) {
    Session session = bridge_;
    if (!session || clipId == TitleSlide::clipId) co_return;
    registerUndoCheckpoint("Focus", "focus:" + clipId);

    // The engine reads a non-finite coordinate as the centre; the document refuses NaN.
    const auto narrow = [](double v) { return static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5); };
    // Values outside the range are clamped: 1.3 becomes 1.0 and -0.2 becomes 0.0.
    const float xf = narrow(x);
    const float yf = narrow(y);

    TimelineAdoption::Fetched fetched;
    try {
        // Placement and fetch share one job, so the timeline read back already has the new focus.
        auto job = [session, clipId, xf, yf, knownPaths = pathsToNormalise()] {
            session->setManualFocus(clipId, xf, yf);
            return fetchTimeline(*session, false, true, knownPaths);
        };
        fetched = co_await engineQueue_.run(job);
    } catch (const std::exception& failure) {
        // The undo step stays open: the next placement on this clip joins it.
        setStatus(QString::fromUtf8(failure.what()));
        co_return;
    }

    auto& clips = fetched.timeline.clips;
    if (const auto clip = std::ranges::find(clips, clipId, &bridge::ClipDTO::id); clip != clips.end()) {
        // The narrowed floats are stored, not the caller's doubles, so the model holds the same
        // values the session was given.
        clip->focus_center = std::vector<double>{double(xf), double(yf)};
        clip->focus = bridge::FocusDTO{"manual", double(xf), double(yf)};
        focusOverrides_[clip->asset_path] = document::FocusOverride{double(xf), double(yf)};
    }
    adoptFetched(std::move(fetched));
    setStatus(QString::fromStdString("Focus · " + fixed(double(xf * 100.0f), 0) + "%, " +
                                     fixed(double(yf * 100.0f), 0) + "%"));
    scheduleAutosave();
    endUndoCoalescing();
}

}  // namespace corvinelle::model

/*
 * Changes the order of the slides and shows the result before the engine has built it. Reorder and
 * library drops compute a new media order, record an undo step, store the order, rearrange the
 * present clips optimistically and then spawn applyMediaOrder, whose build replaces that
 * provisional timeline. Shuffle stores its order and awaits applyMediaOrder directly. The steps
 * share mediaOrder_ and timeline_, and the undo checkpoint has to come before either changes.
 */
#include "app/model/AppModel.h"

#include "app/looks/TitleSlide.h"
#include "app/model/BusyScope.h"
#include "app/motion/TimelineMath.h"

#include <algorithm>
#include <utility>

namespace corvinelle::model {

namespace TitleSlide = looks::TitleSlide;
namespace TimelineMath = motion::TimelineMath;

namespace {

// clips[i] becomes the clip at picks[i] (each index once), cycle by cycle: no second list of a
// large project's clips is allocated on every reorder.
void permuteInPlace(std::vector<bridge::ClipDTO>& clips, const std::vector<std::size_t>& picks) {
    // Marks positions already settled, so a cycle is walked once. With clips A B C and picks 2 0
    // 1, A is set aside, C moves to 0, B to 2, and A lands in 1, giving C A B.
    std::vector<char> done(clips.size(), 0);
    for (std::size_t start = 0; start < clips.size(); ++start) {
        if (done[start]) continue;
        done[start] = 1;
        if (picks[start] == start) continue;
        // Held aside because the first move of the cycle overwrites this slot; the clip goes into
        // the last slot the cycle leaves open.
        bridge::ClipDTO first = std::move(clips[start]);
        std::size_t at = start;
        for (std::size_t from = picks[at]; from != start; from = picks[at]) {
            clips[at] = std::move(clips[from]);
            done[from] = 1;
            at = from;
        }
        clips[at] = std::move(first);
    }
}

}  // namespace

// The explicit reference return type passes normalForm's string through without a copy. The lambda
// holds this, so it must not outlive the model.
SlideOrder::FormOf AppModel::formLookup() {
    return [this](const std::string& path) -> const std::string& { return normalForm(path); };
}

void AppModel::reorderClip(std::int64_t from, std::int64_t to) {
    if (!timeline_ || timeline_->clips.empty()) return;
    const auto& clips = timeline_->clips;
    TextList seeded = SlideOrder::seededMediaOrder(clips, mediaOrder_, formLookup());
    std::optional<TextList> order = SlideOrder::reorder(std::move(seeded), from, to, SlideOrder::titleOffset(clips));
    // No result means no change, and returning here keeps an empty step out of the undo history.
    if (!order) return;
    registerUndoCheckpoint("Reorder Clips");
    setMediaOrder(std::move(*order));
    publishOptimisticClipOrder(mediaOrder_);
    async::spawn(applyMediaOrder(QStringLiteral("Reordered")), lifetime_);
}

// The path is a reference and the first statement clears draggingLibraryPath_, so callers must not
// pass that member's own string.
void AppModel::insertOrMoveMedia(const std::string& path, std::int64_t insertBeforeTimelineIndex) {
    setDraggingLibraryPath(std::nullopt);
    draggingLibraryTimelineInsert.reset();
    draggingLibraryGridInsert.reset();

    const std::string key = normalForm(path);
    if (TitleSlide::isTitlePath(key)) return;
    // Stands in when there is no timeline, so clips can be a reference in both cases and no clip
    // list is copied.
    const std::vector<bridge::ClipDTO> none;
    const auto& clips = timeline_ ? timeline_->clips : none;
    const auto formOf = formLookup();
    TextList order = SlideOrder::seededMediaOrder(clips, mediaOrder_, formOf);
    // With nothing to seed from, the library files in their present order become the base, title
    // slides left out.
    if (order.empty()) {
        for (const auto& file : mediaFiles_) {
            const std::string& form = normalForm(file.string());
            if (!TitleSlide::isTitlePath(form)) order.push_back(form);
        }
    }
    // Paths are compared in normal form, so different spellings of one file match. Library, stored
    // order and clips are tried in turn, stopping at the first hit.
    const auto knows = [&] {
        const auto matches = [&](const std::string& p) { return normalForm(p) == key; };
        return std::ranges::any_of(mediaFiles_, [&](const auto& f) { return matches(f.string()); }) ||
               std::ranges::any_of(mediaOrder_, matches) ||
               std::ranges::any_of(clips, [&](const auto& c) { return !TitleSlide::isTitleClip(c) && matches(c.asset_path); });
    };
    // Asked only when the key is new to the order: the common move never scans the project.
    const bool inOrder = std::ranges::any_of(order, [&](const std::string& e) { return formOf(e) == key; });
    // inOrder had to be worked out beforehand, because order is moved away in this call.
    std::optional<TextList> placed = SlideOrder::insertOrMove(std::move(order), key, insertBeforeTimelineIndex,
                                                              SlideOrder::titleOffset(clips), inOrder || knows(), formOf);
    if (!placed) return;
    registerUndoCheckpoint("Move Clip");
    setMediaOrder(std::move(*placed));
    publishOptimisticClipOrder(mediaOrder_);
    async::spawn(applyMediaOrder(QStringLiteral("Moved")), lifetime_);
}

void AppModel::commitLibraryDragIfNeeded() {
    if (!draggingLibraryPath_) {
        draggingLibraryTimelineInsert.reset();
        draggingLibraryGridInsert.reset();
        return;
    }
    // A timeline target wins over a grid target when both are set.
    const std::optional<std::int64_t> index =
        draggingLibraryTimelineInsert ? draggingLibraryTimelineInsert : draggingLibraryGridInsert;
    // A drag released with no target just ends: its state is cleared and the order stays.
    if (!index) {
        setDraggingLibraryPath(std::nullopt);
        draggingLibraryTimelineInsert.reset();
        draggingLibraryGridInsert.reset();
        return;
    }
    // Copied because insertOrMoveMedia resets the member this string lives in.
    const std::string path = *draggingLibraryPath_;
    insertOrMoveMedia(path, *index);
}

// Rearranges the clips at hand without asking the engine; applyMediaOrder later adopts the real
// build.
void AppModel::publishOptimisticClipOrder(const TextList& order) {
    if (!timeline_ || timeline_->clips.empty()) return;
    const std::optional<std::vector<std::size_t>> picks =
        SlideOrder::orderedClipIndexes(timeline_->clips, order, formLookup());
    if (!picks) return;
    // The ids change order, so the timeline differs: it is laid out in place, its clips moved
    // rather than copied (a large project's clips each own several strings).
    emit willChange();
    std::vector<bridge::ClipDTO>& clips = timeline_->clips;
    // Equal sizes mean the picks cover the clips one for one, which permuteInPlace needs. Four
    // picks for five clips take the other branch, and the unpicked clip is dropped.
    if (picks->size() == clips.size()) {
        permuteInPlace(clips, *picks);
    } else {
        // A file shown by two clips keeps one of them: the list shrinks.
        std::vector<bridge::ClipDTO> reordered;
        reordered.reserve(picks->size());
        for (const std::size_t i : *picks) reordered.push_back(std::move(clips[i]));
        clips = std::move(reordered);
    }
    // Recomputed after the rearranging, since the list may have lost a clip.
    timeline_->total_duration_secs = TimelineMath::totalDuration(*timeline_, timeline_->total_duration_secs);
    emit timelineChanged();
    // Realigned against the timeline after its clips have moved, so the plan follows the new
    // order.
    if (renderPlan_) setRenderPlan(realignedPlan(*renderPlan_, *timeline_));
    emit willChange();
}

async::Task<void> AppModel::applyMediaOrder(QString statusPrefix) {
    Session session = bridge_;
    if (!session) co_return;
    // Lives until the coroutine ends, so the early return after a failure closes the busy state
    // too.
    BusyScope busy(this);
    setStatus(statusPrefix + QStringLiteral("…"));
    try {
        // Replaces the optimistic timeline with the engine's build; autosave and audio reload are
        // reached only if this succeeds.
        adoptFetched(co_await buildFromModel(session));
    } catch (const std::exception& failure) {
        // The order and the optimistic timeline stay; undo restores the previous order.
        setStatus(QString::fromUtf8(failure.what()));
        co_return;
    }
    scheduleAutosave();
    postPreviewAudioReload();
}

void AppModel::shuffleMediaOrderInPlace() {
    // Works on a copy and falls back to the timeline's media when no order is stored yet.
    TextList order = mediaOrder_;
    // Stored forms are kept: the shuffle only permutes.
    if (order.empty() && timeline_) order = TitleSlide::mediaPaths(timeline_->clips);
    std::erase_if(order, [](const std::string& entry) { return TitleSlide::isTitlePath(entry); });
    // Fewer than two entries have nothing to permute, and the random generator is then left
    // unadvanced.
    if (order.size() >= 2) std::shuffle(order.begin(), order.end(), shuffleRandom_);
    setMediaOrder(std::move(order));
}

async::Task<void> AppModel::shuffleSlides() {
    // Either clips or a stored order will do; with neither there is nothing to shuffle, and no
    // undo step is made.
    if ((!timeline_ || timeline_->clips.empty()) && mediaOrder_.empty()) co_return;
    breadcrumb("shuffle", "edit");
    registerUndoCheckpoint("Shuffle");
    shuffleMediaOrderInPlace();
    co_await applyMediaOrder(QStringLiteral("Shuffled"));
}

}  // namespace corvinelle::model

#include "app/model/AppModel.h"

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::model {

namespace {

constexpr int dynamicsApplyDelayMs = 100;
constexpr double maxBorderWidth = 28.0;

// A NaN passes every comparison, so a plain clamp would keep it, and a stored NaN makes every
// later save fail: it becomes the lower bound.
double limited(double value, double high) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, high); }

void post(QLatin1StringView name) { bridge::NotificationHub::instance().post(QString(name)); }

}  // namespace

bool AppModel::shouldRegisterSettingUndo(bool changes) const {
    return changes && !isRestoring_ && !isApplyingUndo_ && !suppressUndoRegistration_;
}

template <class T>
T AppModel::writeSetting(T& field, T value, void (AppModel::*changed)(), bool changes, const char* actionName,
                         const char* coalesceKey) {
    T old = field;
    // Before the store: the step's snapshot holds the state from before the change.
    // A write merged into the open step takes no snapshot, copies no key and leaves the menu
    // state as published (registerUndoCheckpoint).
    if (shouldRegisterSettingUndo(changes) && !(coalesceKey && undoStack_.wouldMerge(std::string_view(coalesceKey)))) {
        registerUndoCheckpoint(actionName, coalesceKey ? std::optional<std::string>(coalesceKey) : std::nullopt);
    }
    publish(field, std::move(value), changed);
    return old;
}

void AppModel::writeLimitedSetting(double& field, double value, double high, void (AppModel::*changed)(),
                                   void (AppModel::*setter)(double), const char* actionName,
                                   const char* coalesceKey) {
    const double old = writeSetting(field, value, changed, differs(limited(value, high), field), actionName, coalesceKey);
    const double corrected = limited(field, high);
    if (differs(corrected, field)) {
        // Also while restoring; the second write's own rules schedule what follows.
        withUndoSuppressed([&] { (this->*setter)(corrected); });
        return;
    }
    if (isRestoring_ || !differs(old, field)) return;
    scheduleAutosave();
}

// ---- The settings, in declaration order ----

void AppModel::setDynamics(double value) {
    // Not limited here: the engine keeps it within 0...1 when it is applied.
    const double old = writeSetting(dynamics_, value, &AppModel::dynamicsChanged, differs(value, dynamics_), "Energy",
                                    "dynamics");
    if (isRestoring_ || !differs(old, dynamics_)) return;
    scheduleDynamicsApply();
    scheduleAutosave();
}

void AppModel::setPhotoBorder(looks::PhotoBorderStyle value) {
    using looks::PhotoBorderStyle;
    // Choosing no border is undone by nothing: it never stays.
    const bool changes = differs(value, photoBorder_) && value != PhotoBorderStyle::none;
    const PhotoBorderStyle old = writeSetting(photoBorder_, value, &AppModel::photoBorderChanged, changes, "Photo Border");
    if (photoBorder_ == PhotoBorderStyle::none) {
        withUndoSuppressed([&] { setPhotoBorder(PhotoBorderStyle::white); });
        return;
    }
    if (isRestoring_ || !differs(old, photoBorder_)) return;
    scheduleAutosave();
}

void AppModel::setPhotoBorderWidth(double value) {
    writeLimitedSetting(photoBorderWidth_, value, maxBorderWidth, &AppModel::photoBorderWidthChanged,
                        &AppModel::setPhotoBorderWidth, "Border Width", "photoBorderWidth");
}

void AppModel::setPhotoBorderOpacity(double value) {
    writeLimitedSetting(photoBorderOpacity_, value, 1.0, &AppModel::photoBorderOpacityChanged,
                        &AppModel::setPhotoBorderOpacity, "Border Opacity", "photoBorderOpacity");
}

void AppModel::setPhotoTornEdge(looks::PhotoTornEdgeStyle value) {
    const auto old = writeSetting(photoTornEdge_, value, &AppModel::photoTornEdgeChanged,
                                  differs(value, photoTornEdge_), "Torn Edge");
    if (isRestoring_ || !differs(old, photoTornEdge_)) return;
    scheduleAutosave();
}

void AppModel::setPhotoTornEdgeOpacity(double value) {
    writeLimitedSetting(photoTornEdgeOpacity_, value, 1.0, &AppModel::photoTornEdgeOpacityChanged,
                        &AppModel::setPhotoTornEdgeOpacity, "Torn Edge Strength", "photoTornEdgeOpacity");
}

void AppModel::setPhotoCurl(looks::PhotoCurlStyle value) {
    const auto old = writeSetting(photoCurl_, value, &AppModel::photoCurlChanged, differs(value, photoCurl_), "Photo Curl");
    if (isRestoring_ || !differs(old, photoCurl_)) return;
    scheduleAutosave();
}

void AppModel::setPhotoShadow(looks::PhotoShadowStyle value) {
    const auto old =
        writeSetting(photoShadow_, value, &AppModel::photoShadowChanged, differs(value, photoShadow_), "Photo Shadow");
    if (isRestoring_ || !differs(old, photoShadow_)) return;
    scheduleAutosave();
}

void AppModel::setEntryGlow(looks::EntryGlowStyle value) {
    const auto old = writeSetting(entryGlow_, value, &AppModel::entryGlowChanged, differs(value, entryGlow_), "Entry Glow");
    if (isRestoring_ || !differs(old, entryGlow_)) return;
    scheduleAutosave();
}

void AppModel::setWindEffect(looks::WindEffectStyle value) {
    const auto old = writeSetting(windEffect_, value, &AppModel::windEffectChanged, differs(value, windEffect_), "Wind");
    if (isRestoring_ || !differs(old, windEffect_)) return;
    scheduleAutosave();
}

void AppModel::setWindDirection(looks::WindDirection value) {
    const auto old = writeSetting(windDirection_, value, &AppModel::windDirectionChanged,
                                  differs(value, windDirection_), "Wind Direction");
    if (isRestoring_ || !differs(old, windDirection_)) return;
    scheduleAutosave();
}

void AppModel::setLightLeak(looks::LightLeakStyle value) {
    const auto old = writeSetting(lightLeak_, value, &AppModel::lightLeakChanged, differs(value, lightLeak_), "Light Leak");
    if (isRestoring_ || !differs(old, lightLeak_)) return;
    scheduleAutosave();
}

void AppModel::setOutputFormat(document::VideoOutputFormat value) {
    const auto old = writeSetting(outputFormat_, value, &AppModel::outputFormatChanged,
                                  differs(value, outputFormat_), "Output Format");
    if (isRestoring_ || !differs(old, outputFormat_)) return;
    scheduleAutosave();
}

void AppModel::setEndFadeToBlack(bool value) {
    const bool old = writeSetting(endFadeToBlack_, value, &AppModel::endFadeToBlackChanged,
                                  differs(value, endFadeToBlack_), "End Fade");
    if (isRestoring_ || !differs(old, endFadeToBlack_)) return;
    scheduleAutosave();
}

void AppModel::setTitleSlideEnabled(bool value) {
    // The step holds the text from before a blank one is replaced below, so one undo brings back
    // both the switch and the blank text.
    const bool old = writeSetting(titleSlideEnabled_, value, &AppModel::titleSlideEnabledChanged,
                                  differs(value, titleSlideEnabled_), "Title Slide");
    if (isRestoring_ || !differs(old, titleSlideEnabled_)) return;
    if (titleSlideEnabled_ && titleSlideText_.trimmed().isEmpty()) {
        withUndoSuppressed([&] { setTitleSlideText(QString::fromUtf8(looks::TitleSlide::defaultText)); });
    }
    async::spawn(redecorateTimeline(), lifetime_);
    scheduleAutosave();
}

void AppModel::setTitleSlideText(QString value) {
    const bool changes = differs(value, titleSlideText_);
    const QString old = writeSetting(titleSlideText_, std::move(value), &AppModel::titleSlideTextChanged, changes,
                                     "Title Text", "titleSlideText");
    if (isRestoring_ || !differs(old, titleSlideText_)) return;
    emit willChange();  // once more, now that the text is in place
    scheduleAutosave();
}

void AppModel::setTitleSlideSettings(looks::TitleSlideSettings value) {
    const bool changes = differs(value, titleSlideSettings_);
    const auto old = writeSetting(titleSlideSettings_, std::move(value), &AppModel::titleSlideSettingsChanged, changes,
                                  "Title Style", "titleSlideSettings");
    if (isRestoring_ || !differs(old, titleSlideSettings_)) return;
    emit willChange();  // once more, now that the style is in place
    scheduleAutosave();
}

void AppModel::setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings value) {
    const bool changes = differs(value, deckOfCardsSettings_);
    const auto old = writeSetting(deckOfCardsSettings_, std::move(value), &AppModel::deckOfCardsSettingsChanged,
                                  changes, "Deck of Cards", "deckOfCardsSettings");
    if (isRestoring_ || !differs(old, deckOfCardsSettings_)) return;
    async::spawn(redecorateTimeline(), lifetime_);
    scheduleAutosave();
}

void AppModel::setVideoMutedPaths(TextSet value) {
    const bool changes = differs(value, videoMutedPaths_);
    const TextSet old =
        writeSetting(videoMutedPaths_, std::move(value), &AppModel::videoMutedPathsChanged, changes, "Mute");
    if (isRestoring_ || !differs(old, videoMutedPaths_)) return;
    scheduleAutosave();
    post(bridge::corvinelleVideoAudioNeedsSync);
}

void AppModel::setMediaOrder(TextList value) {
    // The operations that change the order record their own steps and autosaves.
    publish(mediaOrder_, std::move(value), &AppModel::mediaOrderChanged);
}

void AppModel::setLensEffects(looks::LensEffectsSettings value) {
    const bool changes = differs(value, lensEffects_);
    const auto old =
        writeSetting(lensEffects_, std::move(value), &AppModel::lensEffectsChanged, changes, "Lens Effects", "lensEffects");
    if (isRestoring_ || !differs(old, lensEffects_)) return;
    scheduleAutosave();
}

// ---- Follow-up work ----

void AppModel::scheduleDynamicsApply() {
    // Restarting stops only an apply that has not begun; one under way runs to its end.
    dynamicsTimer_->start(dynamicsApplyDelayMs);
}

async::Task<void> AppModel::redecorateTimeline() {
    Session session = bridge_;
    std::optional<TimelineAdoption::Fetched> fetched;
    if (session) {
        try {
            // On the engine queue: an import holding the bridge's lock must not freeze the window.
            fetched = co_await buildAndFetch(session, false, true);
        } catch (const std::exception&) {
            // Counted as no timeline.
        }
        // A project opened meanwhile is redecorated by its own load.
        if (bridge_ != session) co_return;
    }
    if (fetched) {
        adoptFetched(std::move(*fetched));
    } else if (!titleSlideEnabled_) {
        clearTitleOnlyTimelineIfNeeded();
        co_return;
    } else {
        adoptTimeline(bridge::TimelineDTO{}, std::nullopt, {});
    }
    post(bridge::corvinellePreviewAudioNeedsReload);
}

}  // namespace corvinelle::model

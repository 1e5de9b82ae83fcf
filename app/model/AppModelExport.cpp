/*
 * Takes a movie export from the save dialog to the written file. exportMovie() asks for a
 * destination, settles the final path and spawns the runExport() coroutine, which gets a render
 * plan from the session, fits the title layer and timeline to it, mixes the music, collects the
 * sound of the audible video layers and hands the whole job to the movie exporter. Two flags keep
 * exports apart: exportDialogOpen_ covers the dialogs and isExporting_ the run. The slow session
 * calls run detached, while the model's own state is read and set between the waits.
 */
#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/export/MovieExporter.h"
#include "app/intake/AudioLoudnessCache.h"
#include "app/intake/MediaKind.h"
#include "app/looks/TitleSlide.h"
#include "app/model/ExportNaming.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckSound.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/async/FutureAwait.h"
#include "app/platform/async/RunDetached.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>

namespace corvinelle::model {

namespace fs = std::filesystem;
namespace deck = motion::deck;
namespace TitleSlide = looks::TitleSlide;

namespace {

constexpr double kExportFps = 30.0;
constexpr double kMinLayerSecs = 0.001;

QString applicationName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Corvinelle") : name;
}

}  // namespace

QString AppModel::exportSuggestedFileBaseName() const {
    return ExportNaming::suggestedBaseName(titleSlideEnabled_, titleSlideText_, projectDisplayName());
}

void AppModel::exportMovie() {
    // One export at a time: a second call returns while a dialog is up or a movie is being
    // written.
    if (exportDialogOpen_ || isExporting_) return;
    breadcrumb("export_begin", "export");
    if (!fileChooser_) return;
    const QString proposal = exportSuggestedFileBaseName();
    exportDialogOpen_ = true;
    const auto start = [](QPointer<AppModel> self, const fs::path& destination) {
        self->exportDialogOpen_ = false;
        async::spawn(self->runExport(destination), self->lifetime_);
    };
    // The proposal travels with the callback, so the destination is worked out from the name the
    // dialog was opened with, even if the title text changes meanwhile.
    fileChooser_->chooseExportTarget(
        proposal, [self = QPointer<AppModel>(this), proposal, start](std::optional<fs::path> chosen) {
            if (!self) return;
            if (!chosen) {
                self->exportDialogOpen_ = false;
                return;
            }
            const fs::path destination = ExportNaming::destination(*chosen, proposal, applicationName());
            // The error_code form of exists() does not throw; a path that cannot be queried counts
            // as not existing.
            std::error_code ec;
            // The dialog confirmed only the path it returned; another existing file is asked about.
            if (destination != *chosen && fs::exists(destination, ec)) {
                // exportDialogOpen_ stays set through this second question: start clears it on
                // yes, the else branch on no.
                self->fileChooser_->confirmReplace(destination, [self, destination, start](bool replace) {
                    if (!self) return;
                    if (replace) start(self, destination);
                    else self->exportDialogOpen_ = false;
                });
                return;
            }
            start(self, destination);
        });
}

std::optional<movie::VideoAudioSegment> AppModel::videoAudioSegment(const bridge::LayerDTO& layer,
                                                                    const fs::path& sound) {
    // A layer from 4 s to 9 s gives 5 s; one whose end equals its start gives 0.001 s.
    const double length = std::max(kMinLayerSecs, layer.end_secs - layer.start_secs);
    // Only a layer in a deck of three or more, brought in by the deck transition, is heard through
    // a window; other layers sound over their full length.
    const bool card = layer.deckStackCount >= 3 && layer.transition_in &&
                      layer.transition_in->kind == deck::transitionKind;
    if (card) {
        const auto window = deck::videoAudioWindow(layer.deckStackIndex, length, layer.deckStackCount);
        if (!window) return std::nullopt;
        // The window is relative to the layer: start_secs 10 with presentStart 1.5 puts the sound
        // at 11.5 in the movie, while the media is still read from media_in_secs. The same fade
        // length is used at both ends.
        return movie::VideoAudioSegment{sound, layer.start_secs + window->presentStart, layer.media_in_secs,
                                        window->audibleDuration(), deck::videoAudioFadeSecs, deck::videoAudioFadeSecs};
    }
    return movie::VideoAudioSegment{sound, layer.start_secs, layer.media_in_secs, length, 0.0, 0.0};
}

async::Task<void> AppModel::runExport(fs::path destination) {
    // This copy keeps the session alive for the detached jobs if bridge_ is replaced while the
    // export waits.
    const Session session = bridge_;
    if (!session) {
        // Returning silently would leave the user's chosen export doing nothing at all.
        setStatus(QString::fromUtf8(Error::session().what()));
        co_return;
    }
    setIsBusy(true);
    setIsExporting(true);
    setExportProgress(0.0);
    setStatus(QStringLiteral("Exporting…"));
    QPointer<AppModel> self(this);
    try {
        const auto size = outputFormat_.pixelSize();
        const std::uint32_t width = size.width, height = size.height;
        const std::string output = destination.string();
        // Both calls sit in one job, so the plan is asked for after prepareExport() has returned,
        // with the same size and frame rate.
        const auto prepare = [session, output, width, height] {
            session->prepareExport(output, width, height, kExportFps);
            return session->renderPlan(width, height, kExportFps);
        };
        bridge::RenderPlanDTO plan = co_await async::runDetached(prepare);
        bridge::TimelineDTO timeline;
        if (timeline_) {
            timeline = *timeline_;
        } else {
            const auto fetch = [session] { return session->timeline(); };
            timeline = co_await async::runDetached(fetch);
            // timeline_ is used as it stands; a timeline fetched here still has to get its title
            // clip first, then the deck pass over the result.
            timeline = TitleSlide::injectTitleClip(timeline, titleSlideEnabled_, dynamics_);
            timeline = deck::decorate(timeline, deckOfCardsSettings_);
        }
        plan = motion::TimelineMath::realignPlan(TitleSlide::injectTitleLayer(plan, timeline), timeline);
        // Mixed after the realignment, so the music is asked for with the duration of the final
        // plan.
        bridge::Pcm music = co_await transport().mixPreviewAudio(plan.duration_secs);

        std::vector<movie::VideoAudioSegment> segments;
        for (const bridge::LayerDTO& layer : plan.layers) {
            if (TitleSlide::isTitlePath(layer.asset_path) || !intake::MediaKind::isVideo(layer.asset_path) ||
                !isVideoAudioAudible(layer.asset_path))
                continue;
            QFuture<std::optional<fs::path>> copy =
                intake::AudioLoudness::Cache::shared().normalizedAudioURL(layer.asset_path);
            // Without a normalised copy the layer's own file supplies the sound. Awaiting layer by
            // layer keeps the segments in plan order.
            const std::optional<fs::path> normalized = co_await copy;
            if (auto segment = videoAudioSegment(layer, normalized.value_or(fs::path(layer.asset_path))))
                segments.push_back(std::move(*segment));
        }

        // The looks in force now, after the waits above.
        movie::ExportJob job;
        job.plan = std::move(plan);
        job.output = destination;
        job.h264 = exportEncoder_;
        job.pcm = std::move(music.samples);  // a long movie's music is tens of megabytes
        job.sampleRate = music.sampleRate > 0 ? music.sampleRate : job.sampleRate;
        job.segments = std::move(segments);
        job.looks = {dynamics_,   photoBorder_, photoBorderWidth_, photoBorderOpacity_, photoTornEdge_,
                     photoTornEdgeOpacity_, photoCurl_, photoShadow_, entryGlow_,  windEffect_,
                     windDirection_, lightLeak_, lensEffects_, endFadeToBlack_, titleSlideSettings_};
        job.titleText = TitleSlide::resolvedText(titleSlideText_.toStdString());
        job.titleRTL = titleSlideEffectiveRTL();
        job.progress = [self](double share) {
            // From the export's thread, through the runtime's queue (never reading the application
            // object there, which may be going); finds no model once it is gone.
            async::postToMain([self, share] {
                if (self) self->setExportProgress(share);
            });
        };
        if (exportJobHook_) exportJobHook_(job);
        QFuture<void> written = movie::exportMovie(std::move(job), lifetime_);
        co_await written;

        setStatus(QStringLiteral("Exported ") + QString::fromStdString(destination.filename().string()));
        setExportProgress(1.0);
        scheduleAutosave(false);
        if (exportAnnouncer_) exportAnnouncer_(destination);
    } catch (const async::Cancelled&) {
        // Passed on, so a cancelled export does not end up in the status line as a failure.
        throw;
    } catch (const std::exception& failure) {
        setStatus(QString::fromUtf8(failure.what()));
    }
    setIsBusy(false);
    setIsExporting(false);
}

}  // namespace corvinelle::model

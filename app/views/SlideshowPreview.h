#pragma once

// The preview pane above the timeline strip: the slideshow on a black canvas of the movie's
// shape, centred in the pane, with a transport bar across its bottom. While paused, the title
// editor, the trim-edge frame and the focus inspector lie over the picture, each under its own
// condition. Without clips the canvas shows the empty face with a button that opens the import
// panel.
//
// The pane holds no project state: it reads the model and the controller, refreshes once per
// event-loop turn after either announces a change, and changes the project only through their
// operations. It also ends an in-place title edit when the preview leaves the title slide, and
// re-syncs the duration and warms the image cache when the number of clips changes.
//
// Threads: main thread.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/motion/ClipRange.h"

class QLabel;
class QStackedLayout;
class QToolButton;

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}
namespace corvinelle::preview {
class LayerPreviewBinding;
class LayerPreviewView;
struct LayerPreviewInputs;
}  // namespace corvinelle::preview

namespace corvinelle::views {

class ElidedLabel;
class StillCloseUpView;
class TitleSlideOverlay;
class VideoTrimPreviewView;

class SlideshowPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr double canvasBackdropOpacity = 0.85;
    static constexpr double cornerRadius = 2.0;
    static constexpr double strokeOpacity = 0.55;
    static constexpr double shadowOpacity = 0.35;
    static constexpr double shadowRadius = 12.0;
    static constexpr double shadowOffsetY = 4.0;  // downwards
    static constexpr double barBackgroundOpacity = 0.35;

    // Hint texts, first match wins.
    static const QString hintPlaying;
    static const QString hintEditing;
    static const QString hintOnTitle;
    static const QString hintInspecting;
    static const QString hintIdle;

    SlideshowPreview(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent = nullptr);
    ~SlideshowPreview() override;

    // The fitted rectangle of the output shape centred in `pane`, edges rounded to whole pixels;
    // a pane of 1 or less on a side is used as it is.
    static QRect canvasRect(const QSizeF& fitted, const QSize& pane);
    // The trim frame's identity: path, "#", the time to three decimals.
    static QString trimIdentity(const std::string& path, double mediaSecs);

    // ---- What the pane shows, for tests and the status of the window ----
    QWidget* canvas() const { return canvas_; }
    bool showsEmptyFace() const;
    QWidget* transportBar() const { return bar_; }
    QToolButton* playButton() const { return playButton_; }
    QString timeText() const;
    QString hintText() const;
    preview::LayerPreviewView* livePreview() const;
    const preview::LayerPreviewBinding& binding() const { return *binding_; }
    TitleSlideOverlay* titleOverlay() const { return titleOverlay_; }
    VideoTrimPreviewView* trimView() const { return trimView_; }
    StillCloseUpView* inspectView() const { return inspectView_; }
    QWidget* addMediaButton() const { return addButton_; }
    // The canvas's size in points, unrounded: the title's metrics use it.
    QSizeF canvasSize() const { return fitted_; }

    // Runs the pending refresh now (tests; the pane itself waits for the next turn).
    void refreshNow();

    // The picture tap: the newest active clip at the current time gets the focus point, unless
    // playing or on the title slide. Set by the owner to the model's focus operation.
    using FocusSetter = std::function<void(const std::string& clipId, QPointF normalized)>;
    void setFocusSetter(FocusSetter setter) { setFocus_ = std::move(setter); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void layoutCanvas();
    const std::vector<motion::ClipRange>& ranges();
    // The binding's inputs, kept between refreshes: the clip list is copied once per timeline.
    const preview::LayerPreviewInputs& inputs(bool editingTitle);

    bool isTitleSlidePaused(const std::vector<motion::ClipRange>& ranges, double t) const;
    bool previewOnTitleSlide() const;
    bool selectedNonTitleClip() const;
    void endTitleEditingSession();
    QString hintLabel(bool onTitle, bool editingTitle) const;
    void tapPicture(const std::vector<motion::ClipRange>& ranges, QPointF uv);

    // Watchers.
    void clipCountMayHaveChanged();
    void isPlayingMayHaveChanged();
    void playheadMayHaveChanged();
    void scrubbingMayHaveChanged();
    void selectionMayHaveChanged();

    model::AppModel& model_;
    playback::PlaybackController& playback_;
    std::unique_ptr<preview::LayerPreviewBinding> binding_;
    FocusSetter setFocus_;

    QWidget* canvas_;
    QStackedLayout* faces_;
    QWidget* filled_;
    QWidget* empty_;
    QPointer<preview::LayerPreviewView> view_;
    TitleSlideOverlay* titleOverlay_;
    VideoTrimPreviewView* trimView_;
    StillCloseUpView* inspectView_;
    QWidget* bar_;
    QToolButton* playButton_;
    QLabel* timeLabel_;
    ElidedLabel* hint_;
    QWidget* frame_;
    QWidget* addButton_;

    QSizeF fitted_;
    QRect canvasRect_;
    bool refreshQueued_ = false;
    std::optional<std::vector<motion::ClipRange>> ranges_;  // per timeline
    std::unique_ptr<preview::LayerPreviewInputs> inputs_;
    bool inputRangesStale_ = true;
    QString trimIdentity_;
    std::optional<std::string> inspectedId_;
    bool titleShown_ = false;

    // The values the watchers last saw.
    std::optional<std::size_t> lastClipCount_;
    bool lastIsPlaying_ = false;
    double lastPlayhead_ = 0.0;
    bool lastScrubbing_ = false;
    std::optional<std::string> lastSelectedClipId_;

    // The canvas shadow, drawn once per canvas size.
    QImage shadow_;
    QSize shadowFor_;
};

}  // namespace corvinelle::views

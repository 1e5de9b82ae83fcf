#pragma once

// The title slide's layer over the paused preview. Idle, it is just the drawn title text's
// rectangle, and a click there begins editing (a blank title first becomes the default text).
// Editing, it covers the canvas: the text editor sits on the drawn title, spanning the canvas
// less its inset, and a click anywhere else ends editing. Clicks Qt passes on go to the parent,
// not to a sibling beneath, so the idle geometry is what lets clicks beside the title reach the
// live preview.
//
// The editing flag is the controller's titleInPlaceEditorActive; the text is the model's.
//
// Threads: main thread.

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include "app/looks/TitleSlideSettings.h"
#include "app/views/TitleSlideTextEditor.h"

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::views {

class TitleSlideOverlay : public QWidget {
    Q_OBJECT
public:
    TitleSlideOverlay(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent = nullptr);

    // Re-evaluates the overlay against the model and controller for a canvas of `canvasSize`
    // points at `canvasRect` in the parent: geometry, the editor's presence, style and text.
    void refresh(const QRect& canvasRect, const QSizeF& canvasSize);
    // The pane no longer shows the overlay: an edit under way ends and the focus leaves it.
    void deactivate();

    void beginEditing();
    void resignEditor();

    bool isEditing() const;
    TitleSlideTextEditor* editor() const { return editor_; }
    // The drawn title text's box, in canvas points from its top-left corner.
    QRectF textRect() const { return textRect_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    model::AppModel& model_;
    playback::PlaybackController& playback_;
    QPointer<TitleSlideTextEditor> editor_;
    QRectF textRect_;
};

}  // namespace corvinelle::views

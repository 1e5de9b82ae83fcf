/*
 * Places the title layer over the canvas and switches it between a click target and an in-place
 * editor. A click only changes the controller's editing flag (and fills in a blank title);
 * refresh() then reads that flag with the model's text and settings, and creates, restyles or
 * deletes the editor to match. Edits go from the editor through its callback to the model, and a
 * later refresh offers the model's text back to the editor.
 */
#include "app/views/TitleSlideOverlay.h"

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleTextLayout.h"
#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/views/TitleSlideTextEditor.h"

#include <QMouseEvent>

#include <algorithm>

namespace corvinelle::views {

TitleSlideOverlay::TitleSlideOverlay(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent)
    : QWidget(parent), model_(model), playback_(playback) {
    setObjectName(QStringLiteral("titleSlideOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
}

bool TitleSlideOverlay::isEditing() const { return playback_.titleInPlaceEditorActive(); }

void TitleSlideOverlay::refresh(const QRect& canvasRect, const QSizeF& canvasSize) {
    const std::string text = model_.titleSlideText().toStdString();
    const auto& settings = model_.titleSlideSettings();
    const bool rtl = looks::TitleSlide::effectiveRTL(text);
    const imaging::SizeD canvas{canvasSize.width(), canvasSize.height()};
    const double fontSize = looks::TitleSlide::previewFontSize(canvas, settings);
    const double inset = looks::TitleSlide::previewTextInset(canvas);
    textRect_ = looks::TitleSlide::previewTextLayoutRect(text, rtl, canvas, settings);

    // The text rectangle is relative to the canvas, so it is shifted to the canvas's place in the
    // parent and widened to whole pixels: a left edge of 20.5 on a canvas at x 100 gives 120.
    if (!isEditing()) {
        // The QPointer becomes null with the deletion, so the next edit builds a new editor.
        if (editor_) delete editor_.data();
        setGeometry(textRect_.translated(canvasRect.topLeft()).toAlignedRect());
        return;
    }
    setGeometry(canvasRect);
    if (!editor_) {
        editor_ = new TitleSlideTextEditor(model_.titleSlideText(), {}, {}, this);
        editor_->show();
    }
    editor_->setOnEdited([this](const QString& edited) {
        // Text the model already holds is not written again.
        if (edited != model_.titleSlideText()) model_.setTitleSlideText(edited);
    });
    editor_->applyStyle(fontSize, rtl, settings);
    editor_->setBoundText(model_.titleSlideText());
    // Across the canvas less the inset, centred on the drawn text, never below 1 x 1.
    const double w = std::max(1.0, canvasSize.width() - 2.0 * inset);
    const double h = std::max(1.0, textRect_.height());
    const QRectF frame(canvasSize.width() * 0.5 - w / 2.0, textRect_.center().y() - h / 2.0, w, h);
    editor_->setFrame(frame.toAlignedRect());
}

void TitleSlideOverlay::beginEditing() {
    // A title of nothing but spaces counts as blank too.
    if (model_.titleSlideText().trimmed().isEmpty())
        model_.setTitleSlideText(QString::fromUtf8(looks::TitleSlide::defaultText.data(),
                                                   qsizetype(looks::TitleSlide::defaultText.size())));
    playback_.setTitleInPlaceEditorActive(true);
}

void TitleSlideOverlay::resignEditor() {
    playback_.setTitleInPlaceEditorActive(false);
    playback::PlaybackController::resignTextFocus();
}

void TitleSlideOverlay::deactivate() {
    if (!isEditing()) return;
    resignEditor();
}

void TitleSlideOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Left clicks on the editor are handled by that child widget, so a press that arrives here
    // during an edit lies beside it.
    if (isEditing()) resignEditor();
    else beginEditing();
}

}  // namespace corvinelle::views

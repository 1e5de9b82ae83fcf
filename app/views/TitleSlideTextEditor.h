#pragma once

// The text view of the in-place title editor: the title retyped where it is drawn, in its own
// font, size, colour, alignment and direction. The style lives only in the document's defaults
// (font, text option, direction, palette), never in character formats, so a style change
// restyles everything at once, keeps the selection and adds no undo step. Pasted text arrives
// as plain text.
//
// Every edit writes the whole plain text through `onEdited`; a text pushed in from outside
// (setBoundText) replaces the contents and keeps the caret where it can.
//
// Threads: main thread.

#include <QPointer>
#include <QTextEdit>

#include <functional>

#include "app/looks/TitleSlideSettings.h"

namespace corvinelle::views {

class TitleSlideTextEditor : public QTextEdit {
    Q_OBJECT
public:
    static constexpr double letterSpacingPoints = 1.75;

    // `onReady` runs once after the deferred focus request, also when the editor is gone by then.
    TitleSlideTextEditor(const QString& text, std::function<void(const QString&)> onEdited,
                         std::function<void()> onReady = {}, QWidget* parent = nullptr);

    // The title look at `fontSize` points in `rtl` direction.
    void applyStyle(double fontSize, bool rtl, const looks::TitleSlideSettings& settings);
    // The model's text: replaces the contents when it differs and the change did not come from
    // this editor; the caret goes to min(old position, new length) in UTF-16 units.
    void setBoundText(const QString& text);
    void setOnEdited(std::function<void(const QString&)> onEdited) { onEdited_ = std::move(onEdited); }

    bool isUpdatingFromUI() const { return isUpdatingFromUI_; }

    // Places the editor with its top at `frame`'s top. Like a text view that resizes vertically,
    // it grows downward when the text needs more lines than the frame holds, so the first line
    // never scrolls out of sight.
    void setFrame(const QRect& frame);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void textDidChange();
    void caretToEnd();
    void fitHeight();

    std::function<void(const QString&)> onEdited_;
    bool isUpdatingFromUI_ = false;
    QRect frame_;
};

}  // namespace corvinelle::views

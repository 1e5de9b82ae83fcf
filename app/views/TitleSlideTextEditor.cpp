/*
 * Wraps a frameless, transparent text edit so that typing appears directly on the drawn title.
 * Typing runs textDidChange(), which hands the whole text to the callback, while setBoundText()
 * brings outside text in without reporting it as an edit. The height follows both the frame from
 * setFrame() and the document's own size, through fitHeight().
 */
#include "app/views/TitleSlideTextEditor.h"

#include "app/looks/TitleTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvinelle::views {

TitleSlideTextEditor::TitleSlideTextEditor(const QString& text, std::function<void(const QString&)> onEdited,
                                           std::function<void()> onReady, QWidget* parent)
    : QTextEdit(parent), onEdited_(std::move(onEdited)) {
    setObjectName(QStringLiteral("titleSlideTextEditor"));
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Qt's default document margin would shift the text away from the frame's edges.
    document()->setDocumentMargin(0);
    setMinimumSize(1, 1);
    setPlainText(text);
    document()->clearUndoRedoStacks();
    // Connected after the initial text is set, so loading it is not reported as an edit.
    connect(this, &QTextEdit::textChanged, this, &TitleSlideTextEditor::textDidChange);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TitleSlideTextEditor::fitHeight);

    // The focus waits for the next turn: by then the editor stands in its window.
    QTimer::singleShot(0, [self = QPointer<TitleSlideTextEditor>(this), onReady = std::move(onReady)] {
        // The timer has no context object, so it fires even if the editor was deleted in the
        // meantime; the guarded pointer covers that case, and onReady still runs.
        if (self) {
            if (self->window() && self->isVisible()) self->setFocus(Qt::OtherFocusReason);
            self->caretToEnd();
        }
        if (onReady) onReady();
    });
}

void TitleSlideTextEditor::applyStyle(double fontSize, bool rtl, const looks::TitleSlideSettings& settings) {
    const auto attributes = looks::TitleSlide::previewTextAttributes(fontSize, rtl, settings);
    QFont font = attributes.fontFor(*this);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacingPoints);
    QTextOption option = attributes.option;
    option.setAlignment(looks::qtAlignment(settings.alignment));
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    const Qt::LayoutDirection direction = rtl ? Qt::RightToLeft : Qt::LeftToRight;

    // Defaults only: no undo step, and the cursor keeps its place.
    auto* doc = document();
    // Comparing first avoids a new layout when a refresh changes nothing; the direction and
    // palette below are treated alike.
    if (doc->defaultFont() != font) doc->setDefaultFont(font);
    doc->setDefaultTextOption(option);
    if (layoutDirection() != direction) setLayoutDirection(direction);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, attributes.color);
    pal.setColor(QPalette::Base, Qt::transparent);
    if (pal != palette()) setPalette(pal);
}

void TitleSlideTextEditor::setBoundText(const QString& text) {
    // Equal text is left alone because setPlainText() would reset the caret and the undo history.
    if (isUpdatingFromUI_ || toPlainText() == text) return;
    const int old = textCursor().position();
    // Silences this editor's textChanged, which would send the text straight back through
    // onEdited_. The document layout's signals are not blocked, so the height still adjusts.
    const QSignalBlocker block(this);
    setPlainText(text);
    QTextCursor cursor = textCursor();
    // A caret at 12 in a text replaced by one of 5 units lands at 5, since a position past the end
    // is invalid.
    cursor.setPosition(std::min(old, int(text.size())));
    setTextCursor(cursor);
}

void TitleSlideTextEditor::setFrame(const QRect& frame) {
    frame_ = frame;
    fitHeight();
}

void TitleSlideTextEditor::fitHeight() {
    // Size changes can arrive before the first setFrame(), when there is no frame to fit.
    if (frame_.isNull()) return;
    const int contentHeight = int(std::ceil(document()->documentLayout()->documentSize().height()));
    QRect rect = frame_;
    // A frame 40 high with 62.3 of content becomes 63 high, and shrinks back to 40 once the text
    // fits again.
    rect.setHeight(std::max(frame_.height(), contentHeight));
    // Resizing can lay the document out again and call this method once more; the comparison ends
    // that round.
    if (geometry() != rect) setGeometry(rect);
    verticalScrollBar()->setValue(0);
}

void TitleSlideTextEditor::textDidChange() {
    if (!onEdited_) return;
    // The callback may lead to setBoundText() before it returns. The flag makes that call do
    // nothing, so the text and caret are not replaced in the middle of a keystroke.
    isUpdatingFromUI_ = true;
    onEdited_(toPlainText());
    isUpdatingFromUI_ = false;
}

void TitleSlideTextEditor::caretToEnd() {
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void TitleSlideTextEditor::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    caretToEnd();
}

void TitleSlideTextEditor::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText()) textCursor().insertText(source->text());
}

}  // namespace corvinelle::views

/*
 * Paints a colour swatch as a tool button and opens a colour dialog for it on a click. Two sources
 * write the shown colour: the dialog when the user commits a choice, and setColor() from outside,
 * whose value waits in pending_ while the dialog is visible. Only the dialog's commit emits
 * colorSelected(), so a caller that sets a colour gets no echo.
 */
#include "app/views/PopoverColorWell.h"

#include <QColorDialog>
#include <QPainter>

#include "app/views/TextStyles.h"
#include "app/views/TitleColor.h"

namespace corvinelle::views {

PopoverColorWell::PopoverColorWell(QWidget* parent) : QToolButton(parent), color_(Qt::white) {
    setFixedSize(wellWidth, wellHeight);
    setAutoRaise(false);
    connect(this, &QToolButton::clicked, this, &PopoverColorWell::openDialog);
}

// The dialog exists from the first click on, so its visibility has to be asked as well as its
// existence.
bool PopoverColorWell::isActive() const { return dialog_ && dialog_->isVisible(); }

void PopoverColorWell::setColor(const QColor& color) {
    if (isActive()) {
        pending_ = color;  // shown once the dialog closes
        return;
    }
    pending_.reset();
    if (colorsRoughlyEqual(color_, color)) return;
    color_ = color;
    update();
}

void PopoverColorWell::openDialog() {
    // Built on the first click and reused; the connections are made here once, so a commit is not
    // reported twice.
    if (!dialog_) {
        dialog_ = new QColorDialog(color_, this);
        dialog_->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::ShowAlphaChannel);
        dialog_->setModal(false);
        connect(dialog_, &QColorDialog::colorSelected, this, [this](const QColor& picked) {
            color_ = picked;
            update();
            emit colorSelected(picked);
        });
        connect(dialog_, &QDialog::finished, this, [this] {
            if (pending_) setColor(*pending_);
        });
    }
    // A reused dialog may still hold a colour the user cancelled, so each opening starts from the
    // shown one.
    dialog_->setCurrentColor(color_);
    dialog_->show();
    dialog_->raise();
}

void PopoverColorWell::closeDialog() {
    if (dialog_) dialog_->close();
}

// Closing a dialog rejects it, so a choice not yet committed is dropped when the button
// disappears.
void PopoverColorWell::hideEvent(QHideEvent* event) {
    QToolButton::hideEvent(event);
    closeDialog();
}

void PopoverColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 wide outline on pixel centres, where it stays sharp under
    // antialiasing.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(TextStyles::foreground(Foreground::Tertiary, palette()), 1.0));
    painter.setBrush(TextStyles::controlBackground(palette()));
    painter.drawRoundedRect(frame, 4, 4);
    const QRectF swatch = frame.adjusted(3, 3, -3, -3);
    // A checkerboard shows through a translucent colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::lightGray, Qt::Dense4Pattern));
    painter.drawRoundedRect(swatch, 2, 2);
    painter.setBrush(color_);
    painter.setPen(QPen(TextStyles::foreground(Foreground::Quaternary, palette()), 1.0));
    painter.drawRoundedRect(swatch, 2, 2);
}

}  // namespace corvinelle::views

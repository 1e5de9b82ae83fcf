/*
 * The status, file name and autosave time are each copied from one model value into one label by
 * their own method, run once at construction and again on that value's change signal. The credit
 * line is a child outside the row layout, placed by hand on each resize. Its left edge then caps
 * the width of the status label, so a resize and a change of file both end in the same width step.
 */
#include "app/views/StatusBar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>

#include <algorithm>

#include "app/brand/AppBrandMark.h"
#include "app/brand/CorvinelleBrand.h"
#include "app/views/ElidedLabel.h"
#include "app/views/StatusLegalLine.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

namespace {

ElidedLabel* makeLabel(TextStyle style, Foreground level, QWidget* parent) {
    auto* label = new ElidedLabel(parent);
    label->setFont(TextStyles::font(style));
    label->setForeground(level);
    return label;
}

}  // namespace

StatusBar::StatusBar(model::AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      status_(makeLabel(TextStyle::Caption, Foreground::Secondary, this)),
      file_(makeLabel(TextStyle::Caption2, Foreground::Tertiary, this)),
      autosave_(makeLabel(TextStyle::Caption2, Foreground::Tertiary, this)),
      legal_(new StatusLegalLine(this)) {
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(spacing);
    row->setContentsMargins(marginX, marginY, marginX, marginY);
    row->addWidget(new brand::AppBrandMark(markSize, this), 0, Qt::AlignVCenter);
    row->addWidget(status_, 0, Qt::AlignVCenter);
    row->addWidget(file_, 0, Qt::AlignVCenter);
    // The flexible space keeps at least 8 between the texts on the left and the time.
    row->addItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(autosave_, 0, Qt::AlignVCenter);

    // The signals report only later changes, so the labels are filled once by hand. The width cap
    // worked out here is provisional: the credit line gets its place in the first resize.
    showStatus();
    showFile();
    showAutosave();
    connect(&model_, &model::AppModel::statusChanged, this, &StatusBar::showStatus);
    connect(&model_, &model::AppModel::projectURLChanged, this, &StatusBar::showFile);
    connect(&model_, &model::AppModel::lastAutosavedAtChanged, this, &StatusBar::showAutosave);
    legal_->raise();
}

QString StatusBar::autosaveText(const QDateTime& when) {
    return QStringLiteral("Autosaved ") + QLocale().toString(when.toLocalTime().time(), QLocale::ShortFormat);
}

void StatusBar::showStatus() {
    // Shown as it stands: the status is never looked up as a translation key.
    status_->setText(model_.status());
}

void StatusBar::showFile() {
    const auto& url = model_.projectURL();
    file_->setVisible(url.has_value());
    file_->setText(url ? QStringLiteral("· ") + QFileInfo(QString::fromStdString(url->string())).fileName() : QString());
    // The name's width, and whether it is shown at all, decide how much room the status has left.
    keepLeftTextsClearOfLegalLine();
}

void StatusBar::showAutosave() {
    const auto& when = model_.lastAutosavedAt();
    autosave_->setVisible(when.has_value());
    autosave_->setText(when ? autosaveText(*when) : QString());
}

void StatusBar::placeLegalLine() {
    const QSize hint = legal_->sizeHint();
    // The line is centred on the whole bar and narrowed only when the margins would be crossed.
    // With a hint of 300, a bar of 600 gives x 150 and width 300; a bar of 200 gives x 12 and
    // width 176.
    const int room = std::max(0, width() - 2 * marginX);
    const int w = std::min(hint.width(), room);
    legal_->setGeometry((width() - w) / 2, (height() - hint.height()) / 2, w, hint.height());
    legal_->raise();
    keepLeftTextsClearOfLegalLine();
}

void StatusBar::keepLeftTextsClearOfLegalLine() {
    // The file name is short and stays whole; the status gives way.
    int room = legal_->x() - spacing - status_->x();
    // isVisibleTo also holds before the window is shown, when isVisible would still be false. With
    // the line at x 300, the status at 34 and a name 80 wide, 258 shrinks to 170.
    if (file_->isVisibleTo(this)) room -= file_->sizeHint().width() + spacing;
    status_->setMaximumWidth(std::max(0, room));
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLegalLine();
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), TextStyles::windowMaterial(palette()));
    QColor canvas = brand::CorvinelleBrand::canvas();
    canvas.setAlphaF(canvasOpacity);
    // The tint is translucent and needs the material beneath it; the hairline comes last so that
    // neither fill covers it.
    p.fillRect(rect(), canvas);
    QColor hairline = brand::CorvinelleBrand::bronze();
    hairline.setAlphaF(hairlineOpacity);
    p.fillRect(QRect(0, 0, width(), 1), hairline);
}

}  // namespace corvinelle::views

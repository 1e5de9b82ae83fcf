/*
 * Builds the titled boxes of the controls bar and their shared look. WidthFramedWidget turns the
 * natural width of its layout into a clamped one that it reports as both hint and minimum;
 * ControlSection adds the heading, the content layout and the painted background on top of it. The
 * trailing label is hidden at first, and setTrailing() shows or hides it as the text comes and
 * goes.
 */
#include "app/views/ControlSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "app/brand/CorvinelleBrand.h"

namespace corvinelle::views {

namespace {

constexpr double cornerRadius = 8.0;
constexpr double controlBackgroundOpacity = 0.55;
constexpr double surfaceOpacity = 0.45;

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

}  // namespace

void paintSectionBackground(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    // The order of the two fills matters, since the second lies over the first. With opaque
    // colours, 0.45 of the backdrop passes the first layer and 0.55 of that the second, so about a
    // quarter still shows.
    painter.fillPath(shape, withOpacity(TextStyles::controlBackground(), controlBackgroundOpacity));
    painter.fillPath(shape, withOpacity(brand::CorvinelleBrand::surface(), surfaceOpacity));
    painter.restore();
}

QLabel* styledLabel(const QString& text, TextStyle style, Foreground level, QWidget* parent, FontDesign design,
                    int weight) {
    auto* label = new QLabel(text, parent);
    label->setFont(TextStyles::font(style, weight, design));
    QPalette palette = label->palette();
    // The colour is worked out from the label's palette at this moment and then stored in it; a
    // later theme change does not recompute it here.
    palette.setColor(QPalette::WindowText, TextStyles::foreground(level, palette));
    label->setPalette(palette);
    return label;
}

WidthFramedWidget::WidthFramedWidget(int minimumWidth, int maximumWidth, QWidget* parent)
    : QWidget(parent), minimumWidth_(minimumWidth), maximumWidth_(maximumWidth) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setWidthFrame(minimumWidth, maximumWidth);
}

void WidthFramedWidget::setWidthFrame(int minimumWidth, int maximumWidth) {
    minimumWidth_ = minimumWidth;
    // std::clamp in sizeHint() needs a minimum no larger than the maximum. A frame of 200 to 150
    // therefore becomes 200 to 200.
    maximumWidth_ = std::max(minimumWidth, maximumWidth);
    setMinimumWidth(minimumWidth_);
    setMaximumWidth(maximumWidth_);
    updateGeometry();
}

// For a frame of 120 to 200, a natural width of 90 gives 120, 160 stays, and 260 gives 200.
QSize WidthFramedWidget::sizeHint() const {
    QSize natural = QWidget::sizeHint();
    natural.setWidth(std::clamp(natural.width(), minimumWidth_, maximumWidth_));
    return natural;
}

// Reports the clamped width as the minimum too, so a layout cannot shrink the box below its hint;
// only the height keeps its own minimum.
QSize WidthFramedWidget::minimumSizeHint() const {
    QSize least = QWidget::minimumSizeHint();
    least.setWidth(sizeHint().width());
    return least;
}

ControlSection::ControlSection(const QString& title, int minimumWidth, int maximumWidth, int contentSpacing,
                               QWidget* parent)
    : WidthFramedWidget(minimumWidth, maximumWidth, parent),
      title_(styledLabel(title, TextStyle::Caption, Foreground::Secondary, this, FontDesign::Default, QFont::DemiBold)),
      trailing_(styledLabel(QString(), TextStyle::Caption2, Foreground::Tertiary, this, FontDesign::MonospacedDigits)),
      content_(new QVBoxLayout) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(stackSpacing);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(headingSpacing);
    heading->addWidget(title_, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    // The stretch keeps the trailing text at the right end; the label's own minimum keeps the gap.
    trailing_->setContentsMargins(minimumTrailingGap, 0, 0, 0);
    heading->addWidget(trailing_, 0, Qt::AlignVCenter);
    // Hidden to match the empty text, which is the state setTrailing() takes for no value.
    trailing_->hide();
    stack->addLayout(heading);

    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(contentSpacing);
    stack->addLayout(content_);
    stack->addStretch(1);  // the box takes the row's height; its content stays at the top
}

void ControlSection::setTrailing(const std::optional<QString>& text) {
    // isHidden() tells the label's own state; isVisible() would also be false while the box itself
    // is not on screen. Equal text in the same state returns early and causes no new layout.
    if (text.has_value() == !trailing_->isHidden() && trailing_->text() == text.value_or(QString())) return;
    trailing_->setText(text.value_or(QString()));
    trailing_->setVisible(text.has_value());
}

void ControlSection::reserveTrailingWidth(const QStringList& texts) {
    // Measured by the label itself, with its font and margins, so the fixed size is the one it
    // would have asked for with the widest text.
    const QString shown = trailing_->text();
    // Width and height are maximised separately, so the result fits every text in the list.
    QSize widest(0, 0);
    for (const QString& text : texts) {
        trailing_->setText(text);
        widest = widest.expandedTo(trailing_->sizeHint());
    }
    // The label served as the measuring tool, so the text it showed before must be put back.
    trailing_->setText(shown);
    trailing_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    trailing_->setFixedSize(widest);
}

void ControlSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSectionBackground(painter, QRectF(rect()));
}

}  // namespace corvinelle::views

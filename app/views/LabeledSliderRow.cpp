/*
 * Lays a title, a slider and a value label out in one row, where the labels have fixed widths and
 * the slider takes the stretch, so that the sliders of equally wide rows line up.
 */
#include "app/views/LabeledSliderRow.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/views/ControlSection.h"
#include "app/views/DoubleSlider.h"

namespace corvinelle::views {

LabeledSliderRow::LabeledSliderRow(const QString& title, DoubleSlider* slider, QWidget* parent)
    : QWidget(parent),
      title_(styledLabel(title, TextStyle::Caption2, Foreground::Tertiary, this)),
      slider_(slider),
      value_(styledLabel(QString(), TextStyle::Caption2, Foreground::Secondary, this, FontDesign::MonospacedDigits)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    title_->setFixedWidth(titleWidth);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Keeps the slider from changing its length when the text grows, say from "5" to "100".
    value_->setFixedWidth(valueWidth);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    slider_->setParent(this);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(slider_, 1, Qt::AlignVCenter);
    row->addWidget(value_, 0, Qt::AlignVCenter);
}

// The row does not follow the slider itself, so whoever changes the value must pass the new text
// as well.
void LabeledSliderRow::setValueText(const QString& text) { value_->setText(text); }

}  // namespace corvinelle::views

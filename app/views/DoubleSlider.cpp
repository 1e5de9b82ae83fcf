#include "app/views/DoubleSlider.h"

#include <QSignalBlocker>

#include <cmath>

namespace corvinelle::views {

DoubleSlider::DoubleSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
    QSlider::setRange(0, steps);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this](int position) { emit valueEdited(valueAt(position)); });
}

int DoubleSlider::positionFor(double value) const {
    // Limited in double arithmetic before any conversion, so 1e300 cannot overflow an int.
    if (!(value > minimum_)) return 0;
    if (value >= maximum_) return steps;
    return static_cast<int>(std::lround((value - minimum_) / (maximum_ - minimum_) * steps));
}

double DoubleSlider::valueAt(int position) const {
    return minimum_ + (maximum_ - minimum_) * static_cast<double>(position) / steps;
}

void DoubleSlider::setValue(double value) {
    const int position = positionFor(value);
    if (position == QSlider::value()) return;  // the echo of the user's own move
    const QSignalBlocker quiet(this);
    QSlider::setValue(position);
}

double DoubleSlider::value() const { return valueAt(QSlider::value()); }

}  // namespace corvinelle::views

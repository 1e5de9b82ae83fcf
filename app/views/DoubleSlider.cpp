#include "app/views/DoubleSlider.h"

#include <QSignalBlocker>

#include <cmath>

namespace corvinelle::views {

DoubleSlider::DoubleSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
    QSlider::setRange(0, steps);
    setTracking(true);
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

void DoubleSlider::sliderChange(SliderChange change) {
    if (change != SliderValueChange) {
        QSlider::sliderChange(change);
        return;
    }
    // Every stored value passes here just before valueChanged(): telling the edit from here
    // spares a second signal hop on each step of a drag. While a refresh blocks the slider's
    // signals, nothing is told, as with valueChanged().
    const double edited = valueAt(QSlider::value());
    if (editHandler_ && !signalsBlocked()) editHandler_(edited);
    emit valueEdited(edited);
    // A drag moves the value hundreds of times between two paints; marking the slider dirty
    // again each time (a walk up to the window and a region union) is wasted while a repaint
    // of the whole slider is still due.
    if (repaintPending_) return;
    repaintPending_ = true;
    QSlider::sliderChange(change);
}

void DoubleSlider::paintEvent(QPaintEvent* event) {
    repaintPending_ = false;
    QSlider::paintEvent(event);
}

}  // namespace corvinelle::views

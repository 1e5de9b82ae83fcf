#pragma once

// A horizontal slider over a continuous range of doubles: 1001 integer steps mapped onto
// [minimum, maximum]. setValue() shows a model value without emitting anything; a move by the
// user emits valueEdited() on every step while it is dragged.
//
// Threads: main thread.

#include <QSlider>

namespace corvinelle::views {

class DoubleSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int steps = 1000;

    DoubleSlider(double minimum, double maximum, QWidget* parent = nullptr);

    // Shows `value` limited to the range first (documents are not limited): above the maximum
    // (infinity included) shows the maximum, NaN and anything below show the minimum.
    void setValue(double value);
    double value() const;

    // The slider position for a value, and the value of a position.
    int positionFor(double value) const;
    double valueAt(int position) const;

signals:
    void valueEdited(double value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double minimum_;
    double maximum_;
    bool repaintPending_ = false;  // a whole-slider repaint asked for and not yet painted
};

}  // namespace corvinelle::views

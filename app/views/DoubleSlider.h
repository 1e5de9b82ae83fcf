#pragma once

// A horizontal slider over a continuous range of doubles: 1001 integer steps mapped onto
// [minimum, maximum]. setValue() shows a model value without emitting anything; a move by the
// user emits valueEdited() on every step while it is dragged.
//
// Threads: main thread.

#include <QSlider>

#include <functional>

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

    // Called directly with each edit, before valueEdited(): a drag writes hundreds of times
    // between two paints, and a signal hop per step costs about as much as the write itself.
    // Silent while the slider's signals are blocked, as valueEdited() is.
    void setEditHandler(std::function<void(double)> handler) { editHandler_ = std::move(handler); }

signals:
    void valueEdited(double value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double minimum_;
    double maximum_;
    std::function<void(double)> editHandler_;
    bool repaintPending_ = false;  // a whole-slider repaint asked for and not yet painted
};

}  // namespace corvinelle::views

#pragma once

// One slider row of the controls bar: its title in a 52 px column at the left, the slider in
// the room between, and its value text right-aligned in a 36 px column at the right.
//
// Threads: main thread.

#include <QString>
#include <QWidget>

class QLabel;

namespace corvinelle::views {

class DoubleSlider;

class LabeledSliderRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleWidth = 52;
    static constexpr int valueWidth = 36;
    static constexpr int spacing = 8;

    // Takes the slider as its child.
    LabeledSliderRow(const QString& title, DoubleSlider* slider, QWidget* parent = nullptr);

    DoubleSlider* slider() const { return slider_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* valueLabel() const { return value_; }
    void setValueText(const QString& text);

private:
    QLabel* title_;
    DoubleSlider* slider_;
    QLabel* value_;
};

}  // namespace corvinelle::views

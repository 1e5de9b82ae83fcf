#pragma once

// A row of exclusive toggle buttons, one per choice, keyed by the choice's stored text.
// setCurrentId() shows the model's value without emitting; a click emits picked(id), also on
// the button already chosen (the model decides whether an equal value is a change).
//
// Threads: main thread.

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

namespace corvinelle::views {

class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    // (stored text, shown label) per segment, in order.
    using Items = std::vector<std::pair<QString, QString>>;

    explicit SegmentedPicker(const Items& items, QWidget* parent = nullptr);

    // No segment is checked when no item has `id`.
    void setCurrentId(const QString& id);
    QString currentId() const;
    int count() const { return static_cast<int>(ids_.size()); }
    QAbstractButton* button(int index) const;

signals:
    void picked(const QString& id);

private:
    std::vector<QString> ids_;
    QButtonGroup* group_;
};

}  // namespace corvinelle::views

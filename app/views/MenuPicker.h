#pragma once

// A pop-up menu of choices keyed by their stored texts. setCurrentId() shows the model's value
// without emitting (no item when none matches: the stored value stays as it is); picked(id) is
// emitted once per choice the user makes, also for the item already shown.
//
// Threads: main thread.

#include <QComboBox>
#include <QString>

#include <utility>
#include <vector>

namespace corvinelle::views {

class MenuPicker : public QComboBox {
    Q_OBJECT
public:
    // (stored text, shown label) per item, in order.
    using Items = std::vector<std::pair<QString, QString>>;

    explicit MenuPicker(const Items& items, QWidget* parent = nullptr);

    void setCurrentId(const QString& id);
    QString currentId() const;

signals:
    void picked(const QString& id);
};

}  // namespace corvinelle::views

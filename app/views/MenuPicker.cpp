/*
 * Keeps each item's stored text as the combo box's item data and its label as the visible text, so
 * lookups and picks go by the stored text and never by the label.
 */
#include "app/views/MenuPicker.h"

#include <QSignalBlocker>

namespace corvinelle::views {

MenuPicker::MenuPicker(const Items& items, QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& [id, label] : items) addItem(label, id);
    // activated comes from user interaction only, unlike currentIndexChanged, which also fires for
    // changes made in code.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) emit picked(itemData(index).toString());
    });
}

void MenuPicker::setCurrentId(const QString& id) {
    const QSignalBlocker quiet(this);
    // findData gives -1 for an unknown id, and index -1 clears the shown item; currentId() then
    // returns a null string.
    setCurrentIndex(findData(id));
}

QString MenuPicker::currentId() const { return currentIndex() < 0 ? QString() : currentData().toString(); }

}  // namespace corvinelle::views

/*
 * Builds one toggle button per item and uses its position in ids_ as its number in the button
 * group, so that clicks, the checked state and stored texts all translate through that one vector.
 */
#include "app/views/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace corvinelle::views {

SegmentedPicker::SegmentedPicker(const Items& items, QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_->setExclusive(true);
    for (const auto& [id, label] : items) {
        auto* button = new QToolButton(this);
        button->setText(label);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The size is read before the push_back below, so the first button gets number 0 and the
        // second 1, matching their ids_ entries.
        group_->addButton(button, static_cast<int>(ids_.size()));
        row->addWidget(button);
        ids_.push_back(id);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) { emit picked(ids_[static_cast<size_t>(index)]); });
}

QAbstractButton* SegmentedPicker::button(int index) const { return group_->button(index); }

void SegmentedPicker::setCurrentId(const QString& id) {
    // setChecked() makes the group emit its toggled signals; the blocker holds them back on both
    // paths below.
    const QSignalBlocker quiet(group_);
    for (size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] == id) {
            group_->button(static_cast<int>(i))->setChecked(true);
            return;
        }
    }
    // An exclusive group keeps one button down; lift it for a value none of them stands for.
    group_->setExclusive(false);
    for (QAbstractButton* button : group_->buttons()) button->setChecked(false);
    group_->setExclusive(true);
}

QString SegmentedPicker::currentId() const {
    const int index = group_->checkedId();
    // checkedId() is -1 when no button is down, which gives an empty string instead of an index.
    return index < 0 ? QString() : ids_[static_cast<size_t>(index)];
}

}  // namespace corvinelle::views

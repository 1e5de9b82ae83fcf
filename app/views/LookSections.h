#pragma once

// The first four boxes of the controls bar: Energy, Slide Edge, Photo Curl and Output. Each
// control shows one look setting of the model and writes that one property on user action.
//
// Threads: main thread.

#include <QString>

#include <string_view>

#include "app/looks/LookStyles.h"
#include "app/model/AppModel.h"
#include "app/views/ControlsBar.h"
#include "app/views/MenuPicker.h"

namespace corvinelle::views {

class ControlsBar;
class ControlSection;

ControlSection* makeEnergySection(ControlsBar& bar);
ControlSection* makeEdgeSection(ControlsBar& bar);
ControlSection* makeCurlSection(ControlsBar& bar);
ControlSection* makeOutputSection(ControlsBar& bar);

inline QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// (stored text, label) of each case, for the pickers.
template <looks::LookStyle E, class Cases>
MenuPicker::Items lookItems(const Cases& cases) {
    MenuPicker::Items items;
    for (E style : cases) items.emplace_back(qtext(looks::id(style)), qtext(looks::label(style)));
    return items;
}

// A menu of one look style bound to a model property: shows it, and sets the picked case.
template <looks::LookStyle E>
MenuPicker* lookMenu(ControlsBar& bar, QWidget* parent, const QString& name, const QString& tooltip,
                     E (model::AppModel::*get)() const, void (model::AppModel::*set)(E), void (model::AppModel::*changed)()) {
    auto* menu = new MenuPicker(lookItems<E>(looks::allCases<E>()), parent);
    menu->setAccessibleName(name);  // the picker's label is not drawn
    if (!tooltip.isEmpty()) menu->setToolTip(tooltip);
    model::AppModel& model = bar.model();
    QObject::connect(menu, &MenuPicker::picked, menu, [&model, set](const QString& id) {
        if (auto style = looks::fromRawValue<E>(id.toStdString())) (model.*set)(*style);
    });
    bar.follow(menu, {changed}, [menu, &model, get] { menu->setCurrentId(qtext(looks::id((model.*get)()))); });
    return menu;
}

}  // namespace corvinelle::views

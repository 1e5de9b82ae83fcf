/*
 * Builds the two columns once, in the constructor, and afterwards only passes values between the
 * controls and the model. A click or pick writes one field through a binding; the model's change
 * signal, delivered by ControlsBar::follow, then runs a refresh that sets the controls from the
 * model. The refreshes also decide which rows are visible and how wide the deck column may be.
 * Each column has its own refresh, and both run once while the column is being built, so the
 * controls start with the model's values.
 */
#include "app/views/DeckAndEffectsSection.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/ControlSection.h"
#include "app/views/ControlsBar.h"
#include "app/views/FieldBinding.h"
#include "app/views/LookSections.h"
#include "app/views/MenuPicker.h"
#include "app/views/SegmentedPicker.h"

namespace corvinelle::views {

namespace {

using model::AppModel;
using looks::LensEffectsSettings;
using motion::deck::DeckOfCardsSettings;

// Ties a check box to its flag through a pointer to member, so one loop can build and connect the
// boxes and another can refresh them.
struct EffectRow {
    const char* label;
    bool LensEffectsSettings::*field;
    const char* tooltip;  // none for flare and vignette
};

// The position in this table is both the grid position and the index into effectBoxes_, so
// reordering it also changes what effectBox(index) returns. The size 7 is repeated in both loops
// and in that array. Labels and fields do not match by name: "Pulse" drives bokehSparkle, while
// "Sparkle" drives magicalSparkles.
const EffectRow effectRows[7] = {
    {"Flare", &LensEffectsSettings::lensFlare, nullptr},
    {"Vignette", &LensEffectsSettings::vignette, nullptr},
    {"Bokeh", &LensEffectsSettings::bokehSubtle, "Subtle drifting circles during hold"},
    {"Sweep", &LensEffectsSettings::bokehSweep, "Soft bokeh ribbon crosses the whole frame on a per-photo diagonal"},
    {"Pulse", &LensEffectsSettings::bokehSparkle, "Tiny pulses near subject highlights"},
    {"Sparkle", &LensEffectsSettings::magicalSparkles,
     "Full-frame fairy-dust particles (once per photo; birth edge + trigger vary per photo)"},
    {"Random", &LensEffectsSettings::random,
     "Per photo: 1–2 effects from the checked ones — or from ALL (flare/vignette/bokeh/sparkle) if none are checked"},
};

QLabel* columnHeading(const QString& text, QWidget* parent) {
    return styledLabel(text, TextStyle::Caption, Foreground::Secondary, parent, FontDesign::Default, QFont::DemiBold);
}

QCheckBox* smallCheckBox(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setFont(TextStyles::font(TextStyle::Caption2));
    return box;
}

QLabel* word(const QString& text, QWidget* parent) {
    return styledLabel(text, TextStyle::Caption2, Foreground::Secondary, parent);
}

// The decimal text serves as both the item's id and its label. The picked handlers turn the id
// back into a number with toLongLong(), and the refresh selects an item by QString::number() of
// the model's value, so both sides depend on this plain format: 4 becomes "4" and is read back as
// 4.
template <class Numbers>
MenuPicker::Items numberItems(const Numbers& numbers) {
    MenuPicker::Items items;
    for (auto n : numbers) items.emplace_back(QString::number(n), QString::number(n));
    return items;
}

}  // namespace

// The builders must run before the addWidget() calls, because deck_ and effects_ are null until
// then. The fixed horizontal policy holds the box at its hinted width, so a layout neither
// squeezes nor stretches it.
DeckAndEffectsSection::DeckAndEffectsSection(ControlsBar& bar, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deckAndEffectsSection"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(padding, padding, padding, padding);
    columns->setSpacing(columnSpacing);
    buildDeckColumn(bar);
    buildEffectsColumn(bar);
    columns->addWidget(deck_, 0, Qt::AlignTop);
    columns->addWidget(effects_, 0, Qt::AlignTop);
}

// Defined here because the header only forward-declares WidthFramedWidget, and converting the
// pointer to QWidget* needs the complete type.
QWidget* DeckAndEffectsSection::deckColumn() const { return deck_; }

// Creates the switch and its two dependent rows, connects them to the deck settings, and ends with
// follow(), whose immediate first run fills in the values and hides the rows if the deck is off.
void DeckAndEffectsSection::buildDeckColumn(ControlsBar& bar) {
    // Starts with equal limits, 150 to 150; the refresh at the end of this method sets the limits
    // that suit the switch.
    deck_ = new WidthFramedWidget(deckMinimumWidth, deckMinimumWidth, this);
    deck_->setObjectName(QStringLiteral("deckColumn"));
    auto* stack = new QVBoxLayout(deck_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(columnHeading(QStringLiteral("Deck"), deck_));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);
    stack->addLayout(rows);

    deckSwitch_ = smallCheckBox(QStringLiteral("Deck of cards"), deck_);
    deckSwitch_->setToolTip(QStringLiteral("Every few slides, stack the next photos and cycle them like a fanned hand"));
    rows->addWidget(deckSwitch_);

    // The row is a widget rather than a bare layout so that one setVisible() hides the words and
    // the menu together, and one tooltip covers them all.
    everyRow_ = new QWidget(deck_);
    everyRow_->setToolTip(QStringLiteral("Normal slides between each deck sequence"));
    auto* every = new QHBoxLayout(everyRow_);
    every->setContentsMargins(0, 0, 0, 0);
    every->setSpacing(6);
    everyMenu_ = new MenuPicker(numberItems(DeckOfCardsSettings::everyNChoices), everyRow_);
    everyMenu_->setAccessibleName(QStringLiteral("Every N slides"));
    everyMenu_->setMaximumWidth(64);
    every->addWidget(word(QStringLiteral("Every"), everyRow_), 0, Qt::AlignVCenter);
    every->addWidget(everyMenu_, 0, Qt::AlignVCenter);
    every->addWidget(word(QStringLiteral("slides"), everyRow_), 0, Qt::AlignVCenter);
    every->addStretch(1);
    rows->addWidget(everyRow_);

    stackRow_ = new QWidget(deck_);
    stackRow_->setToolTip(QStringLiteral("Cards in each deck sequence (default 4)"));
    auto* stackLine = new QHBoxLayout(stackRow_);
    stackLine->setContentsMargins(0, 0, 0, 0);
    stackLine->setSpacing(6);
    stackPicker_ = new SegmentedPicker(numberItems(DeckOfCardsSettings::stackChoices), stackRow_);
    stackPicker_->setAccessibleName(QStringLiteral("Stack size"));
    stackLine->addWidget(word(QStringLiteral("Stack"), stackRow_), 0, Qt::AlignVCenter);
    stackLine->addWidget(stackPicker_, 0, Qt::AlignVCenter);
    stackLine->addStretch(1);
    rows->addWidget(stackRow_);
    stack->addStretch(1);

    AppModel& model = bar.model();
    // Each binding addresses a single field of the compound deck settings. The handlers below
    // capture the bindings by value, since these locals are gone by the time a signal arrives.
    const auto enabled = deckSettingsBinding(model, &DeckOfCardsSettings::enabled);
    const auto everyN = deckSettingsBinding(model, &DeckOfCardsSettings::everyNSlides);
    const auto stackCount = deckSettingsBinding(model, &DeckOfCardsSettings::stackCount);
    // clicked() comes from the user's action and not from setChecked(), so the refresh below
    // cannot write its own value back to the model.
    connect(deckSwitch_, &QCheckBox::clicked, this, [enabled](bool on) { enabled.set(on); });
    connect(everyMenu_, &MenuPicker::picked, this, [everyN](const QString& id) { everyN.set(id.toLongLong()); });
    connect(stackPicker_, &SegmentedPicker::picked, this, [stackCount](const QString& id) { stackCount.set(id.toLongLong()); });
    // Capturing `model` by reference is sound after this method returns: it is itself a reference,
    // so the lambda refers to the bar's AppModel and not to a local object.
    bar.follow(this, {&AppModel::deckOfCardsSettingsChanged}, [this, &model] {
        const DeckOfCardsSettings& deck = model.deckOfCardsSettings();
        {
            // Keeps toggled() silent as well while the model's value is being shown.
            const QSignalBlocker quiet(deckSwitch_);
            deckSwitch_->setChecked(deck.enabled);
        }
        // A spacing none of the items stands for (7 from a document) shows no item and stays.
        everyMenu_->setCurrentId(QString::number(deck.everyNSlides));
        stackPicker_->setCurrentId(QString::number(deck.stackCount));
        everyRow_->setVisible(deck.enabled);
        stackRow_->setVisible(deck.enabled);
        // While the deck is on, the column may grow from 150 up to 200 to make room for the rows;
        // off, it goes back to exactly 150.
        deck_->setWidthFrame(deckMinimumWidth, deck.enabled ? deckMaximumWidth : deckMinimumWidth);
    });
}

// Creates the flag grid and the three menus, then follows the model for what the menus do not
// handle themselves: the check marks and whether the direction menu is shown.
void DeckAndEffectsSection::buildEffectsColumn(ControlsBar& bar) {
    effects_ = new QWidget(this);
    effects_->setObjectName(QStringLiteral("effectsColumn"));
    // The grid fills this width exactly: three columns of 100 and two gaps of 10 make 320.
    // Changing one of these constants means adjusting the others.
    effects_->setFixedWidth(effectsWidth);
    auto* stack = new QVBoxLayout(effects_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(columnHeading(QStringLiteral("Effects"), effects_));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(gridColumnSpacing);
    grid->setVerticalSpacing(gridRowSpacing);
    AppModel& model = bar.model();
    for (int i = 0; i < 7; ++i) {
        const EffectRow& row = effectRows[i];
        auto* box = smallCheckBox(QString::fromUtf8(row.label), effects_);
        box->setFixedWidth(gridColumnWidth);
        if (row.tooltip) box->setToolTip(QString::fromUtf8(row.tooltip));
        // Captured by value below, so each box keeps the binding for its own flag after the loop
        // has moved on.
        const auto flag = lensBinding(model, row.field);
        connect(box, &QCheckBox::clicked, this, [flag](bool on) { flag.set(on); });
        // Fills row by row: index 4 (Pulse) goes to row 1, column 1, and index 6 (Random) stands
        // alone in row 2.
        grid->addWidget(box, i / 3, i % 3, Qt::AlignLeft);
        effectBoxes_[i] = box;
    }
    for (int c = 0; c < 3; ++c) grid->setColumnMinimumWidth(c, gridColumnWidth);
    stack->addLayout(grid);

    auto* wind = new QHBoxLayout;
    wind->setSpacing(8);
    // lookMenu() is handed the getter, the setter and the change signal, so no picked handler is
    // connected here for the three menus.
    windMenu_ = lookMenu<looks::WindEffectStyle>(
        bar, effects_, QStringLiteral("Wind"),
        QStringLiteral("Gentle fabric/paper sway on the photo plate (3–6px, slow ease-in-out)"), &AppModel::windEffect,
        &AppModel::setWindEffect, &AppModel::windEffectChanged);
    directionMenu_ = lookMenu<looks::WindDirection>(bar, effects_, QStringLiteral("Direction"),
                                                    QStringLiteral("Wind sway axis"), &AppModel::windDirection,
                                                    &AppModel::setWindDirection, &AppModel::windDirectionChanged);
    wind->addWidget(windMenu_);
    wind->addWidget(directionMenu_);
    wind->addStretch(1);
    stack->addLayout(wind);

    lightLeakMenu_ = lookMenu<looks::LightLeakStyle>(
        bar, effects_, QStringLiteral("Light Leak"), QStringLiteral("Soft warm/teal edge light-bleed under the photo plate"),
        &AppModel::lightLeak, &AppModel::setLightLeak, &AppModel::lightLeakChanged);
    stack->addWidget(lightLeakMenu_, 0, Qt::AlignLeft);
    stack->addStretch(1);
    // Holds the menus at their hinted size, leaving spare room to the stretches.
    for (MenuPicker* menu : {windMenu_, directionMenu_, lightLeakMenu_}) {
        menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Listens to the wind as well as the lens flags because the direction menu's visibility
    // depends on it; either signal refreshes both parts. The connection lives as long as effects_.
    bar.follow(effects_,
               {&AppModel::lensEffectsChanged, &AppModel::windEffectChanged},
               [this, &model] {
                   for (int i = 0; i < 7; ++i) {
                       const QSignalBlocker quiet(effectBoxes_[i]);
                       // Applies the table's member pointer to the current settings, so box i
                       // shows the same flag that its click handler writes.
                       effectBoxes_[i]->setChecked(model.lensEffects().*effectRows[i].field);
                   }
                   // Direction has no meaning without wind, so its menu appears only when a wind
                   // style other than none is chosen.
                   directionMenu_->setVisible(model.windEffect() != looks::WindEffectStyle::none);
               });
}

// Qt paints child widgets after their parent, so the background over the whole rectangle ends up
// beneath both columns.
void DeckAndEffectsSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSectionBackground(painter, QRectF(rect()));
}

}  // namespace corvinelle::views

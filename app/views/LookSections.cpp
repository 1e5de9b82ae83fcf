/*
 * Builds four boxes of look and output controls and ties their widgets to the AppModel in both
 * directions. An edit calls a model setter; the model's change signal then runs a refresher
 * registered with ControlsBar::follow, which reads the value back into the widget. No builder
 * gives its widgets a starting value from the model directly: that too is left to the refreshers.
 * The handlers hold the model by reference, so it has to outlive the widgets.
 */
#include "app/views/LookSections.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/ControlSection.h"
#include "app/views/ControlTexts.h"
#include "app/views/ControlsBar.h"
#include "app/views/DoubleSlider.h"
#include "app/views/LabeledSliderRow.h"
#include "app/views/SegmentedPicker.h"

namespace corvinelle::views {

namespace {

using model::AppModel;

// One picker for any look enum: the getter, setter and change signal come as member pointers and E
// is deduced from them. The three must belong to the same property, because the compiler checks
// just their types; a signal of another property would compile and leave the picker stale.
template <looks::LookStyle E, class Cases>
SegmentedPicker* lookSegments(ControlsBar& bar, QWidget* parent, const Cases& cases, const QString& name,
                              const QString& tooltip, E (AppModel::*get)() const, void (AppModel::*set)(E),
                              void (AppModel::*changed)()) {
    auto* picker = new SegmentedPicker(lookItems<E>(cases), parent);
    picker->setAccessibleName(name);
    picker->setToolTip(tooltip);
    AppModel& model = bar.model();
    // The picker deals in string ids, so the choice is parsed back into the enum, and an id that
    // matches no case leaves the model alone. With the picker as context object, the connection
    // ends when it is destroyed.
    QObject::connect(picker, &SegmentedPicker::picked, picker, [&model, set](const QString& id) {
        if (auto style = looks::fromRawValue<E>(id.toStdString())) (model.*set)(*style);
    });
    // The other direction: the model's style is turned into its id and made current, whether the
    // change came from this picker or from elsewhere.
    bar.follow(picker, {changed}, [picker, &model, get] { picker->setCurrentId(qtext(looks::id((model.*get)()))); });
    return picker;
}

// A slider row whose value text `format` makes from the model's value.
LabeledSliderRow* sliderRow(ControlsBar& bar, QWidget* parent, const QString& title, double maximum,
                            double (AppModel::*get)() const, void (AppModel::*set)(double),
                            void (AppModel::*changed)(), QString (*format)(double)) {
    // The range starts at 0 and `maximum` is in the model's own unit, since values pass between
    // slider and model unscaled.
    auto* row = new LabeledSliderRow(title, new DoubleSlider(0.0, maximum), parent);
    AppModel& model = bar.model();
    // The handler leaves the value text alone. The text is set in the refresher, from what the
    // model holds after the setter, so slider and text show the same stored value.
    row->slider()->setEditHandler([&model, set](double v) { (model.*set)(v); });
    bar.follow(row, {changed}, [row, &model, get, format] {
        row->slider()->setValue((model.*get)());
        row->setValueText(format((model.*get)()));
    });
    return row;
}

}  // namespace

// The slider sits between its two end labels and takes the spare width through stretch 1, while
// the labels have stretch 0. The word for the current level is shown as the section's trailing
// text.
ControlSection* makeEnergySection(ControlsBar& bar) {
    auto* box = new ControlSection(QStringLiteral("Energy"), 200, 280, 8);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* slider = new DoubleSlider(0.0, 1.0, box);
    slider->setObjectName(QStringLiteral("energySlider"));
    line->addWidget(styledLabel(QStringLiteral("Calm"), TextStyle::Caption2, Foreground::Tertiary, box), 0, Qt::AlignVCenter);
    line->addWidget(slider, 1, Qt::AlignVCenter);
    line->addWidget(styledLabel(QStringLiteral("Intense"), TextStyle::Caption2, Foreground::Tertiary, box), 0,
                    Qt::AlignVCenter);
    box->content()->addLayout(line);
    // Room is reserved for the words at four sample levels, so that the trailing text has space as
    // the slider moves. If energyWord gains a word that none of 0, 0.25, 0.5 and 0.75 gives, a
    // sample for it belongs here.
    box->reserveTrailingWidth({ControlTexts::energyWord(0.0), ControlTexts::energyWord(0.25),
                               ControlTexts::energyWord(0.5), ControlTexts::energyWord(0.75)});
    AppModel& model = bar.model();
    slider->setEditHandler([&model](double v) { model.setDynamics(v); });
    // One refresher sets both slider and word, so they can't show different levels.
    bar.follow(box, {&AppModel::dynamicsChanged}, [box, slider, &model] {
        slider->setValue(model.dynamics());
        box->setTrailing(ControlTexts::energyWord(model.dynamics()));
    });
    return box;
}

ControlSection* makeEdgeSection(ControlsBar& bar) {
    auto* box = new ControlSection(QStringLiteral("Slide Edge"), 180, 240, 8);
    auto* border = lookSegments<looks::PhotoBorderStyle>(
        bar, box, looks::pickerCases<looks::PhotoBorderStyle>(), QStringLiteral("Slide Edge"),
        QStringLiteral("Hard white/black frame band — set width to 0 to hide"), &AppModel::photoBorder,
        &AppModel::setPhotoBorder, &AppModel::photoBorderChanged);
    border->setObjectName(QStringLiteral("borderPicker"));
    // This slider runs from 0 to 28 and is shown as a whole number; the opacity and torn sliders
    // run from 0 to 1 and are shown as percentages.
    auto* width = sliderRow(bar, box, QStringLiteral("Width"), 28.0, &AppModel::photoBorderWidth,
                            &AppModel::setPhotoBorderWidth, &AppModel::photoBorderWidthChanged, &ControlTexts::wholeNumber);
    width->setObjectName(QStringLiteral("borderWidthRow"));
    auto* opacity = sliderRow(bar, box, QStringLiteral("Opacity"), 1.0, &AppModel::photoBorderOpacity,
                              &AppModel::setPhotoBorderOpacity, &AppModel::photoBorderOpacityChanged,
                              &ControlTexts::percentage);
    opacity->setObjectName(QStringLiteral("borderOpacityRow"));
    auto* torn = lookSegments<looks::PhotoTornEdgeStyle>(
        bar, box, looks::allCases<looks::PhotoTornEdgeStyle>(), QStringLiteral("Torn Edge"),
        QStringLiteral("Deckled / hand-torn boundary — Soft (~4–6 px) or Rough (~8–16 px jagged, asymmetrical per "
                       "photo) — works with or instead of the hard frame"),
        &AppModel::photoTornEdge, &AppModel::setPhotoTornEdge, &AppModel::photoTornEdgeChanged);
    torn->setObjectName(QStringLiteral("tornPicker"));
    auto* tornStrength = sliderRow(bar, box, QStringLiteral("Torn"), 1.0, &AppModel::photoTornEdgeOpacity,
                                   &AppModel::setPhotoTornEdgeOpacity, &AppModel::photoTornEdgeOpacityChanged,
                                   &ControlTexts::percentage);
    tornStrength->setObjectName(QStringLiteral("tornStrengthRow"));
    // The casts give the list one element type, without which the loop would not compile for mixed
    // pointer types. The order here is the order of the rows in the box.
    for (QWidget* row : {static_cast<QWidget*>(border), static_cast<QWidget*>(width), static_cast<QWidget*>(opacity),
                         static_cast<QWidget*>(torn), static_cast<QWidget*>(tornStrength)}) {
        box->content()->addWidget(row);
    }
    AppModel& model = bar.model();
    // A second refresher on this row, besides the one from sliderRow: that one follows the
    // strength, this one the style. With style none the row is hidden, but its strength stays in
    // the model and shows again when a style is picked.
    bar.follow(tornStrength, {&AppModel::photoTornEdgeChanged}, [tornStrength, &model] {
        tornStrength->setVisible(model.photoTornEdge() != looks::PhotoTornEdgeStyle::none);
    });
    return box;
}

ControlSection* makeCurlSection(ControlsBar& bar) {
    auto* box = new ControlSection(QStringLiteral("Photo Curl"), 140, 180, 8);
    // The three menus differ in their enum and the property they are bound to. The enum is named
    // explicitly, as in the other look controls, and has to match the getter and setter given.
    auto* curl = lookMenu<looks::PhotoCurlStyle>(bar, box, QStringLiteral("Photo Curl"),
                                                 QStringLiteral("Gentle paper lift on photo plates — title slides stay flat"),
                                                 &AppModel::photoCurl, &AppModel::setPhotoCurl, &AppModel::photoCurlChanged);
    curl->setObjectName(QStringLiteral("curlMenu"));
    auto* shadow = lookMenu<looks::PhotoShadowStyle>(
        bar, box, QStringLiteral("Plate Shadow"), QStringLiteral("Float / contact shadow under the photo plate"),
        &AppModel::photoShadow, &AppModel::setPhotoShadow, &AppModel::photoShadowChanged);
    shadow->setObjectName(QStringLiteral("shadowMenu"));
    auto* glow = lookMenu<looks::EntryGlowStyle>(
        bar, box, QStringLiteral("Entry Glow"), QStringLiteral("Warm glow as a slide settles in / comes to the front"),
        &AppModel::entryGlow, &AppModel::setEntryGlow, &AppModel::entryGlowChanged);
    glow->setObjectName(QStringLiteral("glowMenu"));
    // As in the edge section, the list fixes the order of the rows, and the casts give it a single
    // type.
    for (QWidget* menu : {static_cast<QWidget*>(curl), static_cast<QWidget*>(shadow), static_cast<QWidget*>(glow)}) {
        box->content()->addWidget(menu);
    }
    return box;
}

ControlSection* makeOutputSection(ControlsBar& bar) {
    auto* box = new ControlSection(QStringLiteral("Output"), 160, 200, 6);
    // Each entry pairs the format's id with its menu label. The id is what picked hands back and
    // what setCurrentId looks for, so the labels can change freely.
    MenuPicker::Items items;
    for (document::VideoOutputFormat format : document::VideoOutputFormat::allCases()) {
        items.emplace_back(qtext(format.id()), QString::fromStdString(format.menuLabel()));
    }
    auto* menu = new MenuPicker(items, box);
    menu->setObjectName(QStringLiteral("outputMenu"));
    menu->setAccessibleName(QStringLiteral("Output"));
    menu->setMaximumWidth(200);
    // The long labels would widen the box past its frame; the list shows them in full.
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Works together with the policy above: the size hint then allows for about eight characters
    // instead of the longest label. Without that policy this would be a lower bound only.
    menu->setMinimumContentsLength(8);
    // Created empty and filled by the refresher below. Digits of equal width keep the text steady
    // when the resolution changes.
    auto* resolution = styledLabel(QString(), TextStyle::Caption2, Foreground::Tertiary, box, FontDesign::MonospacedDigits);
    resolution->setObjectName(QStringLiteral("resolutionLabel"));
    auto* fade = new QCheckBox(QStringLiteral("Fade to black"), box);
    fade->setObjectName(QStringLiteral("fadeToBlack"));
    fade->setFont(TextStyles::font(TextStyle::Caption2));
    fade->setToolTip(QStringLiteral("End the video on black — the last slide eases into darkness"));
    box->content()->addWidget(menu);
    box->content()->addWidget(resolution);
    box->content()->addWidget(fade);

    AppModel& model = bar.model();
    // An id that fromRaw can't parse is ignored, and the model keeps its format.
    QObject::connect(menu, &MenuPicker::picked, menu, [&model](const QString& id) {
        if (auto format = document::VideoOutputFormat::fromRaw(id.toStdString())) model.setOutputFormat(*format);
    });
    // clicked comes from the user's action and not from setChecked, so the refresher's update
    // can't call the setter again.
    QObject::connect(fade, &QCheckBox::clicked, fade, [&model](bool on) { model.setEndFadeToBlack(on); });
    // The widget pointers are copied, but the model has to be named by reference: a plain = would
    // try to copy the AppModel itself. Either signal refreshes all three widgets, which is
    // harmless as the values are just read again.
    bar.follow(box, {&AppModel::outputFormatChanged, &AppModel::endFadeToBlackChanged}, [=, &model] {
        menu->setCurrentId(qtext(model.outputFormat().id()));
        resolution->setText(QString::fromStdString(model.outputFormat().resolutionLabel()));
        // setChecked would emit toggled; the blocker holds that back until the end of the
        // refresher, so a listener on the box does not take a model update for a user's change.
        const QSignalBlocker quiet(fade);
        fade->setChecked(model.endFadeToBlack());
    });
    return box;
}

}  // namespace corvinelle::views

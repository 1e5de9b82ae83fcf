/*
 * Builds the title box: a switch above a panel of font, size, colour, alignment, animation and
 * decoration controls. Edits go from the controls to the model, mostly through one-field bindings;
 * the model's two change signals then run a callback that writes the stored values back into the
 * controls. The model thus holds the state and the widgets only mirror it. The detail controls are
 * children of rows_, so hiding that one widget hides them together.
 */
#include "app/views/TitleSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/views/ControlTexts.h"
#include "app/views/ControlsBar.h"
#include "app/views/DoubleSlider.h"
#include "app/views/FieldBinding.h"
#include "app/views/LookSections.h"
#include "app/views/MenuPicker.h"
#include "app/views/PopoverColorWell.h"
#include "app/views/SegmentedPicker.h"
#include "app/views/TitleColor.h"

namespace corvinelle::views {

namespace {

using looks::TitleSlideSettings;
using model::AppModel;

// Upper end of the slider only; the bottom end, 0, is the automatic size named in the tooltip.
constexpr double maximumFontSizePoints = 120.0;

QCheckBox* smallCheckBox(const QString& text, const QString& tooltip, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setFont(TextStyles::font(TextStyle::Caption2));
    box->setToolTip(tooltip);
    return box;
}

// The raw value becomes the item's id and the label its visible text. The picked handlers parse
// that id back into the enum, so the ids must stay in the form the FromRawValue functions read.
template <class E, class Cases>
SegmentedPicker::Items titleItems(const Cases& cases) {
    SegmentedPicker::Items items;
    for (E value : cases) items.emplace_back(qtext(looks::rawValue(value)), qtext(looks::label(value)));
    return items;
}

// Created without a parent: the row has no owner until addLayout() puts it into the stack.
QHBoxLayout* plainRow(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

}  // namespace

// Each name is both the item's id and its text, and is stored in the settings as picked. Renaming
// an entry therefore leaves titles stored under the old name without a matching item.
const QStringList TitleSection::fontFamilies{QStringLiteral("System"),      QStringLiteral("Helvetica Neue"),
                                             QStringLiteral("Avenir Next"), QStringLiteral("Georgia"),
                                             QStringLiteral("Palatino"),    QStringLiteral("Baskerville")};

// Members are initialised in the order the class declares them, not in the order of this list, so
// rows_ has to be declared before the controls that take it as their parent.
TitleSection::TitleSection(ControlsBar& bar, QWidget* parent)
    : ControlSection(QStringLiteral("Title"), minimumWidth, minimumWidth, 6, parent),
      switch_(smallCheckBox(QStringLiteral("Title slide"),
                            QStringLiteral("Black title card as the first slide — click the title in the preview to edit"),
                            this)),
      rows_(new QWidget(this)),
      font_(nullptr),
      size_(new DoubleSlider(0.0, maximumFontSizePoints, rows_)),
      sizeLabel_(styledLabel(QString(), TextStyle::Caption2, Foreground::Tertiary, rows_, FontDesign::MonospacedDigits)),
      well_(new PopoverColorWell(rows_)),
      align_(new SegmentedPicker(titleItems<looks::TitleSlideAlignment>(looks::allTitleSlideAlignments), rows_)),
      animation_(smallCheckBox(QStringLiteral("Animation"), QStringLiteral("Gentle fade-up enter for title and decoration"),
                               rows_)),
      decoration_(smallCheckBox(QStringLiteral("Decoration"), QStringLiteral("Thin line or floral mark under the title"),
                                rows_)),
      style_(new SegmentedPicker(titleItems<looks::TitleSlideDecorationStyle>(looks::allTitleSlideDecorationStyles),
                                 rows_)) {
    setObjectName(QStringLiteral("titleSection"));
    MenuPicker::Items families;
    for (const QString& family : fontFamilies) families.emplace_back(family, family);
    // Created here rather than in the initialiser list because its items are first gathered in a
    // loop; font_ is null until this line.
    font_ = new MenuPicker(families, rows_);
    font_->setAccessibleName(QStringLiteral("Font"));
    font_->setMaximumWidth(200);
    align_->setAccessibleName(QStringLiteral("Align"));
    // "Left" names a side of the slide: the segments stay in this order in a right-to-left UI.
    align_->setLayoutDirection(Qt::LeftToRight);
    style_->setAccessibleName(QStringLiteral("Style"));
    size_->setToolTip(QStringLiteral("0 = auto scale with frame; otherwise reference points at 1080p"));
    sizeLabel_->setFixedWidth(sizeLabelWidth);
    sizeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    well_->setToolTip(QStringLiteral("Title text color"));
    // The switch's label stays on one line at its full width.
    switch_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    content()->addWidget(switch_);
    content()->addWidget(rows_);
    auto* stack = new QVBoxLayout(rows_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(font_);
    auto* sizeRow = plainRow(6);
    sizeRow->addWidget(styledLabel(QStringLiteral("Size"), TextStyle::Caption2, Foreground::Secondary, rows_));
    // The stretch factor gives the slider the row's spare width, while the fixed-width label
    // beside it keeps the slider's end from shifting as the number's text changes.
    sizeRow->addWidget(size_, 1);
    sizeRow->addWidget(sizeLabel_);
    stack->addLayout(sizeRow);
    auto* colorRow = plainRow(8);
    colorRow->addWidget(styledLabel(QStringLiteral("Color"), TextStyle::Caption2, Foreground::Secondary, rows_));
    colorRow->addWidget(well_);
    colorRow->addStretch(1);
    stack->addLayout(colorRow);
    stack->addWidget(align_);
    stack->addWidget(animation_);
    stack->addWidget(decoration_);
    stack->addWidget(style_);

    AppModel& model = bar.model();
    // Each binding covers one settings field and is copied into its handler below, so it remains
    // usable after the constructor returns.
    const auto family = titleSettingsBinding(model, &TitleSlideSettings::fontFamily);
    const auto points = titleSettingsBinding(model, &TitleSlideSettings::fontSizePoints);
    const auto alignment = titleSettingsBinding(model, &TitleSlideSettings::alignment);
    const auto animated = titleSettingsBinding(model, &TitleSlideSettings::animationEnabled);
    const auto decorated = titleSettingsBinding(model, &TitleSlideSettings::decorationEnabled);
    const auto decorationStyle = titleSettingsBinding(model, &TitleSlideSettings::decorationStyle);
    // clicked reports a user's click and, unlike toggled, is not emitted by setChecked(), so
    // refreshing the box from the model does not write back to it.
    connect(switch_, &QCheckBox::clicked, this, [&model](bool on) { model.setTitleSlideEnabled(on); });
    connect(font_, &MenuPicker::picked, this, [family](const QString& id) { family.set(id.toStdString()); });
    connect(size_, &DoubleSlider::valueEdited, this, [points](double v) { points.set(v); });
    connect(well_, &PopoverColorWell::colorSelected, this, [&model](const QColor& picked) {
        // A colour spans four fields, so the whole settings value is replaced instead of using a
        // one-field binding. An empty result means nothing changed, and the model is left alone.
        if (auto next = applyTitleTextColor(model.titleSlideSettings(), picked)) model.setTitleSlideSettings(std::move(*next));
    });
    connect(align_, &SegmentedPicker::picked, this, [alignment](const QString& id) {
        // An id that names no alignment yields no value and leaves the setting as it is; the style
        // handler below works the same way.
        if (auto a = looks::titleSlideAlignmentFromRawValue(id.toStdString())) alignment.set(*a);
    });
    connect(animation_, &QCheckBox::clicked, this, [animated](bool on) { animated.set(on); });
    connect(decoration_, &QCheckBox::clicked, this, [decorated](bool on) { decorated.set(on); });
    connect(style_, &SegmentedPicker::picked, this, [decorationStyle](const QString& id) {
        if (auto s = looks::titleSlideDecorationStyleFromRawValue(id.toStdString())) decorationStyle.set(*s);
    });
    // Lets the colour dialog close along with the bar's menus.
    connect(&bar, &ControlsBar::menusDismissed, well_, &PopoverColorWell::closeDialog);

    // The switch and the settings are announced by separate signals; one callback serves both and
    // rereads everything, so it does not matter which of them fired.
    bar.follow(this, {&AppModel::titleSlideEnabledChanged, &AppModel::titleSlideSettingsChanged}, [this, &model] {
        const bool on = model.titleSlideEnabled();
        const TitleSlideSettings& s = model.titleSlideSettings();
        // Keeps the refresh silent for anything listening to these boxes. The block must be lifted
        // again below, or the user's clicks would no longer reach the handlers.
        for (QCheckBox* box : {switch_, animation_, decoration_}) box->blockSignals(true);
        switch_->setChecked(on);
        animation_->setChecked(s.animationEnabled);
        decoration_->setChecked(s.decorationEnabled);
        for (QCheckBox* box : {switch_, animation_, decoration_}) box->blockSignals(false);
        rows_->setVisible(on);
        // With the title off, both limits are minimumWidth, which pins the box to that width; with
        // it on, the box may grow to maximumWidthOn.
        setWidthFrame(minimumWidth, on ? maximumWidthOn : minimumWidth);
        // A family none of the items names shows no item and stays stored.
        font_->setCurrentId(QString::fromStdString(s.fontFamily));
        size_->setValue(s.fontSizePoints);
        // Taken from the stored setting rather than from the slider, so the text shows what the
        // model holds.
        sizeLabel_->setText(ControlTexts::titleSize(s.fontSizePoints));
        well_->setColor(titleTextColor(s));
        align_->setCurrentId(qtext(looks::rawValue(s.alignment)));
        style_->setCurrentId(qtext(looks::rawValue(s.decorationStyle)));
        // Visible only when the decoration and the title are both on: with the title off, the
        // hidden rows_ keeps the picker out of sight even if this passes true.
        style_->setVisible(s.decorationEnabled);
    });
}

}  // namespace corvinelle::views

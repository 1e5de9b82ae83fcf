#pragma once

// Box 5 of the controls bar: the title slide switch and, while it is on, the title's font,
// size, text colour, alignment, entry animation and decoration with its style. Every control
// but the switch writes the whole title settings with one field replaced.
//
// Threads: main thread.

#include "app/views/ControlSection.h"

class QCheckBox;

namespace corvinelle::views {

class ControlsBar;
class DoubleSlider;
class MenuPicker;
class PopoverColorWell;
class SegmentedPicker;

class TitleSection : public ControlSection {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 160;
    static constexpr int maximumWidthOn = 220;
    static constexpr int sizeLabelWidth = 36;
    // The families offered; each is stored as its text.
    static const QStringList fontFamilies;

    explicit TitleSection(ControlsBar& bar, QWidget* parent = nullptr);

    QCheckBox* titleSwitch() const { return switch_; }
    QWidget* styleRows() const { return rows_; }
    MenuPicker* fontMenu() const { return font_; }
    DoubleSlider* sizeSlider() const { return size_; }
    QLabel* sizeLabel() const { return sizeLabel_; }
    PopoverColorWell* colorWell() const { return well_; }
    SegmentedPicker* alignPicker() const { return align_; }
    QCheckBox* animationBox() const { return animation_; }
    QCheckBox* decorationBox() const { return decoration_; }
    SegmentedPicker* decorationStylePicker() const { return style_; }

private:
    QCheckBox* switch_;
    QWidget* rows_;
    MenuPicker* font_;
    DoubleSlider* size_;
    QLabel* sizeLabel_;
    PopoverColorWell* well_;
    SegmentedPicker* align_;
    QCheckBox* animation_;
    QCheckBox* decoration_;
    SegmentedPicker* style_;
};

}  // namespace corvinelle::views

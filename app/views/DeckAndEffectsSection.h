#pragma once

// Box 6 of the controls bar: the deck column (the deck-of-cards switch, its spacing and stack
// size) beside the effects column (seven lens and particle effect flags in a three-column grid,
// the wind with its direction, and the light leak). It draws the box look of ControlSection
// itself around its two headed columns. Rows that do not apply are hidden, their values kept.
//
// Threads: main thread.

#include <QWidget>

class QCheckBox;

namespace corvinelle::views {

class ControlsBar;
class MenuPicker;
class SegmentedPicker;
class WidthFramedWidget;

class DeckAndEffectsSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 10;
    static constexpr int columnSpacing = 16;
    static constexpr int deckMinimumWidth = 150;
    static constexpr int deckMaximumWidth = 200;  // while the deck is on; off it is exactly the minimum
    static constexpr int effectsWidth = 320;
    static constexpr int gridColumnWidth = 100;
    static constexpr int gridColumnSpacing = 10;
    static constexpr int gridRowSpacing = 6;

    explicit DeckAndEffectsSection(ControlsBar& bar, QWidget* parent = nullptr);

    QWidget* deckColumn() const;
    QWidget* effectsColumn() const { return effects_; }
    QCheckBox* deckSwitch() const { return deckSwitch_; }
    QWidget* everyRow() const { return everyRow_; }
    QWidget* stackRow() const { return stackRow_; }
    MenuPicker* everyMenu() const { return everyMenu_; }
    SegmentedPicker* stackPicker() const { return stackPicker_; }
    // In grid order: Flare, Vignette, Bokeh, Sweep, Pulse, Sparkle, Random.
    QCheckBox* effectBox(int index) const { return effectBoxes_[index]; }
    MenuPicker* windMenu() const { return windMenu_; }
    MenuPicker* directionMenu() const { return directionMenu_; }
    MenuPicker* lightLeakMenu() const { return lightLeakMenu_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildDeckColumn(ControlsBar& bar);
    void buildEffectsColumn(ControlsBar& bar);

    WidthFramedWidget* deck_ = nullptr;
    QWidget* effects_ = nullptr;
    QCheckBox* deckSwitch_ = nullptr;
    QWidget* everyRow_ = nullptr;
    QWidget* stackRow_ = nullptr;
    MenuPicker* everyMenu_ = nullptr;
    SegmentedPicker* stackPicker_ = nullptr;
    QCheckBox* effectBoxes_[7] = {};
    MenuPicker* windMenu_ = nullptr;
    MenuPicker* directionMenu_ = nullptr;
    MenuPicker* lightLeakMenu_ = nullptr;
};

}  // namespace corvinelle::views

#pragma once

// The toolbar's export area: while a movie is being written, the progress bar with its
// percentage; always the plum export button, which during the export shows a spinner and a
// pulsing "Creating memory..." in place of "Export MP4".
//
// Threads: main thread.

#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QSequentialAnimationGroup;

namespace corvinelle::model {
class AppModel;
}

namespace corvinelle::views {

class ExportProgressBar;

class TopBarExportControls : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 10;
    static constexpr int progressSpacing = 8;
    static constexpr int labelSpacing = 6;
    static constexpr int percentMinimumWidth = 32;
    static constexpr int exportingLabelWidth = 158;
    static constexpr int idleLabelWidth = 96;
    static constexpr double pulseLowOpacity = 0.4;
    static constexpr int pulseHalfCycleMs = 850;

    // `exportMovie` runs on a click; without one the button stays disabled.
    TopBarExportControls(model::AppModel& model, std::function<void()> exportMovie, QWidget* parent = nullptr);

    QPushButton* exportButton() const { return button_; }
    QWidget* progressGroup() const { return progressGroup_; }
    ExportProgressBar* progressBar() const { return bar_; }
    QLabel* percentLabel() const { return percent_; }
    QLabel* titleLabel() const { return title_; }
    QWidget* spinner() const { return spinner_; }
    // The pulsing text's present opacity (1 when not exporting).
    double creatingOpacity() const;

private:
    void showState();
    void syncCreatingPulse(bool active);

    model::AppModel& model_;
    std::function<void()> exportMovie_;
    QWidget* progressGroup_;
    ExportProgressBar* bar_;
    QLabel* percent_;
    QPushButton* button_;
    QWidget* spinner_;
    QLabel* title_;
    QGraphicsOpacityEffect* pulseEffect_;
    QSequentialAnimationGroup* pulse_;
};

}  // namespace corvinelle::views

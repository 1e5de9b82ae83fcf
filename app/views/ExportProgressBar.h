#pragma once

// The capsule bar of the export area and the two numbers it shows: the width of its fill and the
// percentage beside it. Progress outside 0...1 is drawn clamped, NaN as 0, so a stray value from
// the writer never shows a negative bar or "nan%".
//
// Threads: main thread (the widget); the functions are pure.

#include <QString>
#include <QWidget>

namespace corvinelle::views {

inline constexpr double exportBarWidth = 140.0;
inline constexpr double exportBarHeight = 8.0;
// Any progress above 0 shows at least a round dot this wide.
inline constexpr double exportFillMinimumWidth = 8.0;

// `progress` limited to 0...1; NaN gives 0.
double clampedExportProgress(double progress);
// The fill's width on a track `trackWidth` wide: 0 at no progress, else at least the dot.
double exportFillWidth(double progress, double trackWidth = exportBarWidth);
// The whole percent nearest to the clamped progress (halves away from zero) and "%".
QString exportPercentText(double progress);

class ExportProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ExportProgressBar(QWidget* parent = nullptr);
    double progress() const { return progress_; }
    void setProgress(double progress);
    QSize sizeHint() const override { return {int(exportBarWidth), int(exportBarHeight)}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double progress_ = 0.0;
};

}  // namespace corvinelle::views

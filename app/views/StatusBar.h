#pragma once

#include <QWidget>

#include "app/model/AppModel.h"

// The strip at the foot of the main window: the mark, the model's status line, the project
// file's name and the last autosave time, with the credit line laid over its middle. The status
// and file name end before the credit line, elided, rather than running under it. It reads the
// model and changes nothing in it.
//
// Threads: main thread.
namespace corvinelle::views {

class ElidedLabel;
class StatusLegalLine;

class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumHeight = 28;
    static constexpr int spacing = 8;
    static constexpr int marginX = 12;
    static constexpr int marginY = 7;
    static constexpr double markSize = 14.0;
    static constexpr double canvasOpacity = 0.4;
    static constexpr double hairlineOpacity = 0.3;

    explicit StatusBar(model::AppModel& model, QWidget* parent = nullptr);

    ElidedLabel* statusLabel() const { return status_; }
    ElidedLabel* fileLabel() const { return file_; }
    ElidedLabel* autosaveLabel() const { return autosave_; }
    StatusLegalLine* legalLine() const { return legal_; }

    // "Autosaved " and the local time of day in the short format of the default locale.
    static QString autosaveText(const QDateTime& when);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showStatus();
    void showFile();
    void showAutosave();
    void placeLegalLine();
    void keepLeftTextsClearOfLegalLine();

    model::AppModel& model_;
    ElidedLabel* status_;
    ElidedLabel* file_;
    ElidedLabel* autosave_;
    StatusLegalLine* legal_;
};

}  // namespace corvinelle::views

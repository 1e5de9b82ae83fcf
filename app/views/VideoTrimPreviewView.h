#pragma once

#include <QString>
#include <QWidget>

#include "app/views/CloseUpPicture.h"

// One frame of a video at a media time, fitted on black, shown while a trim edge is dragged.
// Clicks pass through to whatever lies beneath.
//
// Threads: main thread.
namespace corvinelle::views {

class VideoTrimPreviewView : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameMaxDimension = 2048;

    explicit VideoTrimPreviewView(QWidget* parent = nullptr);

    // A new time of the same video keeps the last frame up until the new one arrives, so a
    // dragged edge does not flicker through the placeholder.
    void setInputs(const QString& assetPath, double mediaSecs);

    const QString& assetPath() const { return assetPath_; }
    double mediaSecs() const { return mediaSecs_; }
    const QImage& image() const { return picture_.image(); }
    bool isLoading() const { return picture_.isLoading(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString assetPath_;
    double mediaSecs_ = -1.0;
    bool hasInputs_ = false;
    CloseUpPicture picture_;
};

}  // namespace corvinelle::views

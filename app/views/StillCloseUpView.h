#pragma once

#include <QPoint>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/views/CloseUpPicture.h"

// A clip's photo fitted on black with a ring at its focus centre; a click on the photo names a
// new focus. The view changes nothing itself: its owner hands the new centre back in.
//
// Threads: main thread.
namespace corvinelle::views {

class StillCloseUpView : public QWidget {
    Q_OBJECT
public:
    // The ring: a dark band around a faint disc with a bright rim, in points.
    static constexpr double ringDiameter = 26.0;
    static constexpr double ringStroke = 3.0;
    static constexpr double ringOpacity = 0.55;
    static constexpr double discDiameter = 22.0;
    static constexpr double discFillOpacity = 0.18;
    static constexpr double discStroke = 1.5;
    static constexpr double discStrokeOpacity = 0.95;

    explicit StillCloseUpView(QWidget* parent = nullptr);

    // The photo is fetched again only when the path changes; a new centre just moves the ring.
    void setInputs(const QString& assetPath, std::optional<std::vector<double>> focusCenter);

    const QString& assetPath() const { return assetPath_; }
    const QImage& image() const { return picture_.image(); }
    bool isLoading() const { return picture_.isLoading(); }
    // Where the photo is drawn in the view; none without a photo.
    std::optional<QRectF> pictureRect() const;

    // The ring centred on `centre`.
    static void paintFocusRing(QPainter& painter, QPointF centre);

signals:
    // A click on the photo: x and y in 0…1 from its top-left corner.
    void tapped(QPointF normalized);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString assetPath_;
    std::optional<std::vector<double>> focusCenter_;
    CloseUpPicture picture_;
    std::optional<QPointF> pressedAt_;
};

}  // namespace corvinelle::views

#pragma once

// Where "Set Start Here" and "Set End Here" act: the strip arms this with a reader of the
// playhead when it appears and disarms it when it goes. The lanes hand it the cells they drew in
// each layout; a right press on the canvas while armed reads the playhead and stamps the time
// under the pointer (canvas coordinates: Wayland gives clients no global positions). The menus
// then ask it for the Here time of a span.
//
// Threads: main thread.

#include <QPointF>

#include <functional>
#include <optional>
#include <vector>

#include "app/views/timeline/HereTime.h"

namespace corvinelle::views {

// What the last right press left: the time under it (none off every usable cell) and the
// playhead at that moment.
struct AnchorReading {
    std::optional<double> stampedTime;
    double playhead = 0.0;

    // The Here time for the span lower...upper with the minimum interior `minInterior`.
    double time(double lower, double upper, double minInterior = kDefaultMinInteriorSecs) const {
        return hereTime(lower, upper, minInterior, stampedTime, playhead);
    }
};

class ContextMenuAnchor {
public:
    using PlayheadReader = std::function<double()>;
    enum class Lane { photo, music };

    // Installs the reader, replacing an earlier one; there is only ever one.
    void arm(PlayheadReader readPlayhead);
    // Forgets the reader and every cell; the last stamp stays.
    void disarm();
    bool isArmed() const { return static_cast<bool>(readPlayhead_); }

    // The cells one lane drew in its current layout, replacing that lane's earlier ones; none
    // are kept while disarmed.
    void setCells(Lane lane, std::vector<CellFrame> cells);
    // Both lanes' cells.
    std::vector<CellFrame> cells() const;

    // A right press at `point`: the playhead read and the time under the point stamped. Nothing
    // while disarmed.
    void stamp(QPointF point);

    const AnchorReading& reading() const { return reading_; }

private:
    PlayheadReader readPlayhead_;
    std::vector<CellFrame> photoCells_;
    std::vector<CellFrame> musicCells_;
    AnchorReading reading_;
};

}  // namespace corvinelle::views

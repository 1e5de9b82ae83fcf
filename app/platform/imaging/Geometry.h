#pragma once

// Qt-free geometry shared by the motion math and the imaging layer.
// Coordinates are y-up with the origin at the lower left, as the motion math is written;
// the flip to Qt's y-down happens once, in the layer rasteriser.
namespace corvinelle::imaging {

struct SizeD {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const SizeD&) const = default;
};

struct PointD {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PointD&) const = default;
};

struct RectD {
    double x = 0.0;  // lower-left corner
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool operator==(const RectD&) const = default;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2.0; }
    double midY() const { return y + height / 2.0; }
};

}  // namespace corvinelle::imaging

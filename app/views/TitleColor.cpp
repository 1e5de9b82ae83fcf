#include "app/views/TitleColor.h"

#include <array>
#include <cmath>

namespace corvinelle::views {

namespace {

constexpr double tolerance = 0.002;

std::array<double, 4> srgbComponents(const QColor& colour) {
    // toRgb() would clamp an extended-range colour into 0...1; its own components are sRGB already.
    const QColor rgb = colour.spec() == QColor::ExtendedRgb ? colour : colour.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

}  // namespace

bool colorsRoughlyEqual(const QColor& a, const QColor& b) {
    if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
    const auto x = srgbComponents(a);
    const auto y = srgbComponents(b);
    for (size_t i = 0; i < x.size(); ++i) {
        if (!(std::abs(x[i] - y[i]) < tolerance)) return false;
    }
    return true;
}

std::optional<looks::TitleSlideSettings> applyTitleTextColor(const looks::TitleSlideSettings& current,
                                                             const QColor& picked) {
    if (!picked.isValid()) return std::nullopt;
    // The dialog works in 8 bits: its rendering of the stored colour, accepted as it stands, is
    // no change (0.96 would come back as 245/255).
    if (picked.spec() != QColor::ExtendedRgb && picked.toRgb().rgba() == titleTextColor(current).rgba()) {
        return std::nullopt;
    }
    const auto [r, g, b, a] = srgbComponents(picked);
    looks::TitleSlideSettings next = current;
    next.textColorR = r;
    next.textColorG = g;
    next.textColorB = b;
    next.textColorA = a;
    if (next == current) return std::nullopt;
    return next;
}

QColor titleTextColor(const looks::TitleSlideSettings& settings) {
    const looks::Rgba c = settings.textColor();
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

}  // namespace corvinelle::views

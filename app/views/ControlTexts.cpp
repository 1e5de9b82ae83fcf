#include "app/views/ControlTexts.h"

#include <cmath>

namespace corvinelle::views::ControlTexts {

QString energyWord(double dynamics) {
    if (!(dynamics >= 0.25)) return QStringLiteral("Calm");  // NaN included
    if (dynamics < 0.5) return QStringLiteral("Steady");
    if (dynamics < 0.75) return QStringLiteral("Energetic");
    return QStringLiteral("Intense");
}

QString wholeNumber(double value) {
    if (std::isnan(value)) return QStringLiteral("0");
    const double rounded = std::round(value);
    if (rounded == 0.0) return QStringLiteral("0");  // -0.4 rounds to -0
    // 'f' with no decimals writes every digit of a huge value instead of an exponent.
    return QString::number(rounded, 'f', 0);
}

QString percentage(double fraction) { return wholeNumber(fraction * 100.0) + QLatin1Char('%'); }

QString titleSize(double points) {
    if (!(points >= 0.5)) return QStringLiteral("Auto");
    return wholeNumber(points);
}

}  // namespace corvinelle::views::ControlTexts

#pragma once

// The short texts the controls bar shows beside its controls: the energy word and the value
// texts of its sliders. Documents are not limited, so every function takes any double (huge,
// negative, NaN) and formats the rounded double itself: no integer conversion can overflow.
//
// Threads: pure; any thread may call.

#include <QString>

namespace corvinelle::views::ControlTexts {

// "Calm" below 0.25, "Steady" below 0.5, "Energetic" below 0.75, else "Intense"; a boundary
// belongs to the higher word. NaN reads as "Calm".
QString energyWord(double dynamics);

// The value rounded half away from zero, in decimal digits without a point or an exponent;
// never "-0". NaN shows "0".
QString wholeNumber(double value);

// The fraction times 100, rounded as wholeNumber, and "%".
QString percentage(double fraction);

// The title's size: "Auto" below 0.5 points (and for NaN, no size at all), else wholeNumber.
QString titleSize(double points);

}  // namespace corvinelle::views::ControlTexts

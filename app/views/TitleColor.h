#pragma once

// The colour rules of the title's colour well: when two colours are close enough that the well
// keeps the one it shows, and what a picked colour makes of the title settings.
//
// Threads: pure; any thread may call.

#include <QColor>

#include <optional>

#include "app/looks/TitleSlideSettings.h"

namespace corvinelle::views {

// Red, green, blue and alpha as sRGB components each differ by strictly less than 0.002. Two
// invalid colours are equal to each other and to nothing else.
bool colorsRoughlyEqual(const QColor& a, const QColor& b);

// `current` with the picked colour's four components as its text colour, or none when the
// colour is invalid, is the stored colour at 8 bits per component (what the colour dialog gives
// back when accepted unchanged), or the settings would not change. An extended-range colour keeps components
// outside 0...1 (the settings are not limited here); other colour models are converted to sRGB.
std::optional<looks::TitleSlideSettings> applyTitleTextColor(const looks::TitleSlideSettings& current,
                                                             const QColor& picked);

// The colour the well shows for the settings: the text colour limited to 0...1.
QColor titleTextColor(const looks::TitleSlideSettings& settings);

}  // namespace corvinelle::views

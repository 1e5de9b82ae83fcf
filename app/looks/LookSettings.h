#pragma once

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LookStyles.h"
#include "app/looks/TitleSlideSettings.h"

// The project's look settings that the picture is drawn with, in the preview and in the export.
// The defaults are a new project's.
namespace corvinelle::looks {

struct LookSettings {
    double dynamics = 0.6;  // the energy value
    PhotoBorderStyle photoBorder = PhotoBorderStyle::white;
    double photoBorderWidth = 8.0;  // points
    double photoBorderOpacity = 1.0;
    PhotoTornEdgeStyle photoTornEdge = PhotoTornEdgeStyle::none;
    double photoTornEdgeOpacity = 1.0;
    PhotoCurlStyle photoCurl = PhotoCurlStyle::none;
    PhotoShadowStyle photoShadow = PhotoShadowStyle::soft;
    EntryGlowStyle entryGlow = EntryGlowStyle::soft;
    WindEffectStyle windEffect = WindEffectStyle::none;
    WindDirection windDirection = WindDirection::horizontal;
    LightLeakStyle lightLeak = LightLeakStyle::none;
    LensEffectsSettings lensEffects{};
    bool endFadeToBlack = true;
    TitleSlideSettings titleSlideSettings{};

    bool operator==(const LookSettings&) const = default;
};

}  // namespace corvinelle::looks

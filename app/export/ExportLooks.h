#pragma once

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LookStyles.h"
#include "app/looks/TitleSlideSettings.h"

// The look settings an export draws with, copied from the project when the export starts and
// fixed for its length. The defaults are a new project's.
namespace corvinelle::movie {

struct ExportLooks {
    double dynamics = 0.6;  // the energy value
    looks::PhotoBorderStyle photoBorder = looks::PhotoBorderStyle::white;
    double photoBorderWidth = 8.0;
    double photoBorderOpacity = 1.0;
    looks::PhotoTornEdgeStyle photoTornEdge = looks::PhotoTornEdgeStyle::none;
    double photoTornEdgeOpacity = 1.0;
    looks::PhotoCurlStyle photoCurl = looks::PhotoCurlStyle::none;
    looks::PhotoShadowStyle photoShadow = looks::PhotoShadowStyle::soft;
    looks::EntryGlowStyle entryGlow = looks::EntryGlowStyle::soft;
    looks::WindEffectStyle windEffect = looks::WindEffectStyle::none;
    looks::WindDirection windDirection = looks::WindDirection::horizontal;
    looks::LightLeakStyle lightLeak = looks::LightLeakStyle::none;
    looks::LensEffectsSettings lensEffects;
    bool endFadeToBlack = true;
    looks::TitleSlideSettings titleSlideSettings;

    bool operator==(const ExportLooks&) const = default;
};

}  // namespace corvinelle::movie

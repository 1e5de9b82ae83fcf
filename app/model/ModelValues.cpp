/*
 * Hands the model's property types, plus the look, motion and output-format types, to Qt's
 * meta-type system in one guarded step.
 */
#include "app/model/ModelValues.h"

#include <mutex>

namespace corvinelle::model {

void registerModelMetaTypes() {
    static std::once_flag once;
    // A concurrent second caller waits here until the first has finished, so every return from
    // this function means the whole list is registered.
    std::call_once(once, [] {
        // Each type in this list also has its Q_DECLARE_METATYPE line at the end of the header; a
        // new type goes in both places.
        qRegisterMetaType<PathList>();
        qRegisterMetaType<OptionalPath>();
        qRegisterMetaType<OptionalTimeline>();
        qRegisterMetaType<OptionalRenderPlan>();
        qRegisterMetaType<Playlist>();
        qRegisterMetaType<OptionalText>();
        qRegisterMetaType<TextList>();
        qRegisterMetaType<TextSet>();
        qRegisterMetaType<OptionalUuid>();
        qRegisterMetaType<UuidSet>();
        qRegisterMetaType<OptionalDateTime>();
        qRegisterMetaType<looks::PhotoBorderStyle>();
        qRegisterMetaType<looks::PhotoTornEdgeStyle>();
        qRegisterMetaType<looks::PhotoCurlStyle>();
        qRegisterMetaType<looks::PhotoShadowStyle>();
        qRegisterMetaType<looks::EntryGlowStyle>();
        qRegisterMetaType<looks::WindEffectStyle>();
        qRegisterMetaType<looks::WindDirection>();
        qRegisterMetaType<looks::LightLeakStyle>();
        qRegisterMetaType<document::VideoOutputFormat>();
        qRegisterMetaType<looks::TitleSlideSettings>();
        qRegisterMetaType<motion::deck::DeckOfCardsSettings>();
        qRegisterMetaType<looks::LensEffectsSettings>();
    });
}

}  // namespace corvinelle::model

#pragma once

// The value types of the application model's published properties, named once so that the
// model's properties, its views and Qt's meta-type system spell them the same way.
//
// Threads: values; copies are independent.

#include <QDateTime>
#include <QMetaType>
#include <QUuid>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/bridge/PlaylistItem.h"
#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"
#include "app/document/VideoOutputFormat.h"
#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LookStyles.h"
#include "app/looks/TitleSlideSettings.h"
#include "app/motion/DeckOfCardsSettings.h"

namespace corvinelle::model {

using PathList = std::vector<std::filesystem::path>;
using OptionalPath = std::optional<std::filesystem::path>;
using OptionalTimeline = std::optional<bridge::TimelineDTO>;
using OptionalRenderPlan = std::optional<bridge::RenderPlanDTO>;
using Playlist = std::vector<bridge::PlaylistItem>;
// Clip ids and media paths are the engine's UTF-8 texts, kept as such.
using OptionalText = std::optional<std::string>;
using TextList = std::vector<std::string>;
using TextSet = std::set<std::string>;  // byte order, as the document stores them
using OptionalUuid = std::optional<QUuid>;
using UuidSet = std::set<QUuid>;
using OptionalDateTime = std::optional<QDateTime>;

// Registers every type above and the look records with Qt's meta-type system (queued signals and
// QVariant use their names). Idempotent; the model calls it when it is created.
void registerModelMetaTypes();

}  // namespace corvinelle::model

Q_DECLARE_METATYPE(corvinelle::model::PathList)
Q_DECLARE_METATYPE(corvinelle::model::OptionalPath)
Q_DECLARE_METATYPE(corvinelle::model::OptionalTimeline)
Q_DECLARE_METATYPE(corvinelle::model::OptionalRenderPlan)
Q_DECLARE_METATYPE(corvinelle::model::Playlist)
Q_DECLARE_METATYPE(corvinelle::model::OptionalText)
Q_DECLARE_METATYPE(corvinelle::model::TextList)
Q_DECLARE_METATYPE(corvinelle::model::TextSet)
Q_DECLARE_METATYPE(corvinelle::model::OptionalUuid)
Q_DECLARE_METATYPE(corvinelle::model::UuidSet)
Q_DECLARE_METATYPE(corvinelle::model::OptionalDateTime)
Q_DECLARE_METATYPE(corvinelle::looks::PhotoBorderStyle)
Q_DECLARE_METATYPE(corvinelle::looks::PhotoTornEdgeStyle)
Q_DECLARE_METATYPE(corvinelle::looks::PhotoCurlStyle)
Q_DECLARE_METATYPE(corvinelle::looks::PhotoShadowStyle)
Q_DECLARE_METATYPE(corvinelle::looks::EntryGlowStyle)
Q_DECLARE_METATYPE(corvinelle::looks::WindEffectStyle)
Q_DECLARE_METATYPE(corvinelle::looks::WindDirection)
Q_DECLARE_METATYPE(corvinelle::looks::LightLeakStyle)
Q_DECLARE_METATYPE(corvinelle::document::VideoOutputFormat)
Q_DECLARE_METATYPE(corvinelle::looks::TitleSlideSettings)
Q_DECLARE_METATYPE(corvinelle::motion::deck::DeckOfCardsSettings)
Q_DECLARE_METATYPE(corvinelle::looks::LensEffectsSettings)

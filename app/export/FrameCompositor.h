#pragma once

#include "app/bridge/RenderPlanDTO.h"
#include "app/export/ExportImages.h"
#include "app/export/ExportLooks.h"
#include "app/export/FrameSource.h"
#include "app/export/LayerImageCache.h"
#include "app/looks/MagicalSparkles.h"
#include "app/platform/imaging/Image.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One frame of the exported movie: a black canvas of the plan's size, the ambience backgrounds
// and posed plates of the layers active at the frame's time stacked by z, the light leak and
// full-frame lens effects of the clip that leads the frame, and the closing fade. The poses come
// from the same choreography and deck model as the preview's.
//
// Threads: renderFrame() keeps nothing between calls apart from what it puts in the cache, and
// runs on any number of threads at once; `images` must allow that too.
namespace corvinelle::movie {

// A still or title image by key, decoded at a size that serves a plate of `plateAtPeak` pixels.
using ImageLookup = std::function<std::optional<imaging::Image>(std::string_view key, QSize plateAtPeak)>;

// What a frame did, for tests.
struct FrameTrace {
    struct Plate {
        std::string clipId;
        double z = 0.0;
    };
    std::vector<Plate> plates;               // in drawing order
    std::vector<std::string> ambience;       // clip ids, in drawing order
    std::optional<std::string> leadingClipId;  // none when no layer led (or during a deck)
    std::optional<std::string> sparkleClipId;  // the layer the sparkle record came from
    looks::MagicalSparklePlan sparklePlan;
    looks::LensEffects::ClipPhaseTimes sparkleTimes;
    std::optional<std::string> lightLeakSeedId;  // the id the light leak was seeded with
    bool deckSuppressed = false;
    std::vector<VideoFrameRequest> videoFrames;  // the frames the video layers asked for
};

// The video frames of the layers active at t, in layer order: the file, its media time and the
// canvas's longer side. The writer fetches them in frame order and passes them to renderFrame().
std::vector<VideoFrameRequest> videoFrameRequests(double t, const bridge::RenderPlanDTO& plan);

// The frame at t: an opaque W x H premultiplied ARGB32 image; none only when it cannot be
// allocated. A layer whose image or video frame is missing is left out. `cache` may be null:
// every image is then made afresh.
std::optional<QImage> renderFrame(double t, const bridge::RenderPlanDTO& plan, const ImageLookup& images,
                                  const ExportLooks& looks, const VideoFrames& videoFrames, LayerImageCache* cache,
                                  FrameTrace* trace = nullptr);

// The frame source of an export: renderFrame over the export's images with one cache, `cache`
// or one of LayerImageCache::boundFor the canvas. Its head start decodes the stills new at the
// time and makes their layers' cached images, one still beside the other.
FrameSource compositorFrameSource(const bridge::RenderPlanDTO& plan, ExportImages& images, const ExportLooks& looks,
                                  std::shared_ptr<LayerImageCache> cache = nullptr);

}  // namespace corvinelle::movie

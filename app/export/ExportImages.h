#pragma once

#include "app/bridge/RenderPlanDTO.h"
#include "app/looks/TitleSlideSettings.h"
#include "app/platform/imaging/Image.h"

#include <QSize>

#include <cstddef>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The images an export's frames are composed from, by key: a still under its asset path, the
// title's plate under the title's asset path, its text and decoration under that path followed by
// their suffixes.
//
// The title images are made once, before the first frame, when the plan holds a title layer.
// Stills are decoded when a frame first needs them, upright and at their working size (never
// larger than the file), and kept within a byte bound, least recently used out: a movie of a
// thousand photos never holds them all. A still that cannot be decoded has no entry; the frame
// leaves that layer out.
//
// Threads: any thread. The title images are fixed after construction. The still table is guarded
// by mutex_; a still is decoded outside it, once however many frames ask for it at once (the
// first asker decodes, the others wait for its result).
namespace corvinelle::movie {

class ExportImages {
public:
    static constexpr int kBoundCanvases = 12;  // about 100 MB at 1920 × 1080

    struct TitleText {
        std::string text;
        bool rtl = false;
        looks::TitleSlideSettings settings;
    };

    // `byteBound` 0: kBoundCanvases canvases of the plan's size. Title images are made here when
    // a layer of the plan is the title (needs a QGuiApplication for its fonts).
    ExportImages(const bridge::RenderPlanDTO& plan, const TitleText& title, std::size_t byteBound = 0);

    // The image under `key`: a title image, or the still at that path decoded at its working
    // size, the larger of its aspect fill of the canvas and `plateAtPeak` (the plate's largest
    // size on the canvas; empty when unknown), never enlarged. The size is fixed at first use.
    std::optional<imaging::Image> image(std::string_view key, QSize plateAtPeak = {});

    // Whether image(key) would answer without decoding: a title image, or a still decoded or
    // being decoded.
    bool holds(std::string_view key) const;

    // The upright size at which a still of `stored` pixels (its file's, before `quarterTurned`
    // applies) is decoded for a canvas: see image(). Pure.
    static QSize workingSize(QSize stored, bool quarterTurned, QSize canvas, QSize plateAtPeak);

    // Bytes held by stills now, and the bound.
    std::size_t stillBytes() const;
    std::size_t byteBound() const { return bound_; }
    std::size_t stillCount() const;

private:
    using Decoded = std::shared_future<std::optional<imaging::Image>>;
    struct Entry {
        std::string path;
        Decoded image;
        std::size_t bytes = 0;  // 0 while decoding
    };

    std::optional<imaging::Image> decode(const std::string& path, QSize plateAtPeak) const;
    void evictLocked();

    QSize canvas_;
    std::size_t bound_;
    std::unordered_map<std::string, imaging::Image> titles_;

    mutable std::mutex mutex_;
    // -- guarded by mutex_
    std::list<Entry> stills_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
};

}  // namespace corvinelle::movie

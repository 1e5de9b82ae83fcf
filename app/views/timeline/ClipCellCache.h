#pragma once

// The photo lane's cells kept as rendered images, so a paint of the lane is a row of blits. An
// image is kept per clip, size, look, pictures and sub-pixel position on the device (scrolling by
// whole pixels keeps hitting the same images), the least recently used dropped once the byte
// budget is spent. Cells too large to keep, and painters that rotate or shear, draw straight.
//
// Threads: main thread (the painters read the application font; the cache is unguarded).

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QRgb>

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/views/timeline/ClipCellPainter.h"

namespace corvinelle::views {

class ClipCellCache {
public:
    static constexpr std::size_t byteBudget = 16u << 20;
    static constexpr std::size_t maxImageBytes = 1u << 20;  // larger cells draw straight
    // Sub-pixel positions kept apart, per axis: fine enough that text lands on the same pixels.
    static constexpr int subpixelSteps = 1 << 16;

    // Paints the cell as ClipCellPainter::paint does, from a kept image where it can.
    void paint(QPainter& painter, const QRectF& cell, const ClipCellPainter::CellLook& look,
               const ClipCellPainter::Pictures& pictures);

    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }
    void clear();

private:
    static constexpr std::size_t kMaxMembers = 8;
    // Everything the drawn pixels depend on. The strings are views while looking up, and owned
    // by the entry once stored.
    template <class Text>
    struct BasicKey {
        Text clipId;
        Text transition;
        std::int64_t deckStackCount = 0;
        double durationSecs = 0.0;
        double width = 0.0;
        double height = 0.0;
        double scale = 1.0;
        int offsetX = 0;  // in 1/subpixelSteps of a device pixel
        int offsetY = 0;
        std::uint32_t flags = 0;
        std::size_t members = 0;
        std::array<std::int64_t, kMaxMembers> pictures{};  // QImage::cacheKey, 0 while loading
        QRgb accent = 0;
    };
    using Key = BasicKey<std::string>;
    using KeyView = BasicKey<std::string_view>;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const Key& k) const;
        std::size_t operator()(const KeyView& k) const;
    };
    struct Equal {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const;
    };
    struct Entry {
        Key key;
        QImage image;
    };

    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, Hash, Equal> index_;
    std::size_t bytes_ = 0;
};

}  // namespace corvinelle::views

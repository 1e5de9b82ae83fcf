#include "app/views/timeline/ClipCellCache.h"

#include <QTransform>

#include <cmath>
#include <functional>

#include "app/views/TextStyles.h"

namespace corvinelle::views {

namespace {

// Rows per band of a cell drawn afresh: a row holds at most five spans (the rounded outline's
// and the border's edges), so a band stays under the engine's ~96-span threshold.
constexpr int kBandRows = 16;

enum Flag : std::uint32_t {
    kSelected = 1u << 0,
    kGrips = 1u << 1,
    kVideo = 1u << 2,
    kMuted = 1u << 3,
    kMuteDisabled = 1u << 4,
    kFirstMemberBit = 5,  // then a video bit and a muted bit per deck member
};

void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

template <class K>
std::size_t hashKey(const K& k) {
    std::size_t h = std::hash<std::string_view>{}(k.clipId);
    mix(h, std::hash<std::string_view>{}(k.transition));
    mix(h, std::hash<double>{}(k.width));
    mix(h, std::hash<double>{}(k.height));
    mix(h, (std::size_t(k.offsetX) << 20) + std::size_t(k.offsetY));
    mix(h, k.flags);
    for (std::size_t i = 0; i < k.members; ++i) mix(h, std::size_t(k.pictures[i]));
    return h;
}

}  // namespace

std::size_t ClipCellCache::Hash::operator()(const Key& k) const { return hashKey(k); }
std::size_t ClipCellCache::Hash::operator()(const KeyView& k) const { return hashKey(k); }

template <class A, class B>
bool ClipCellCache::Equal::operator()(const A& a, const B& b) const {
    return std::string_view(a.clipId) == std::string_view(b.clipId) &&
           std::string_view(a.transition) == std::string_view(b.transition) && a.deckStackCount == b.deckStackCount &&
           a.durationSecs == b.durationSecs && a.width == b.width && a.height == b.height && a.scale == b.scale &&
           a.offsetX == b.offsetX && a.offsetY == b.offsetY && a.flags == b.flags && a.members == b.members &&
           a.pictures == b.pictures && a.accent == b.accent;
}

void ClipCellCache::clear() {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
}

void ClipCellCache::paint(QPainter& painter, const QRectF& cell, const ClipCellPainter::CellLook& look,
                          const ClipCellPainter::Pictures& pictures) {
    const QTransform& device = painter.deviceTransform();
    const double scale = device.m11();
    const bool keepable = !look.isTitle && look.clip && device.type() <= QTransform::TxScale && scale > 0 &&
                          device.m22() == scale && look.deckPaths.size() <= kMaxMembers && cell.width() > 0 &&
                          cell.height() > 0;
    const QRectF target = device.mapRect(cell);
    const double bytes = 4.0 * std::ceil(target.width() + 1) * std::ceil(target.height() + 1);
    if (!keepable || bytes > double(maxImageBytes)) {
        ClipCellPainter::paint(painter, cell, look, pictures);
        return;
    }

    // The image starts at the device pixel holding the cell's top-left corner; the corner's
    // place inside that pixel is part of the key, so the blit lands on the pixels the cell would.
    const double left = std::floor(target.left());
    const double top = std::floor(target.top());
    const int offsetX = int(std::lround((target.left() - left) * subpixelSteps));
    const int offsetY = int(std::lround((target.top() - top) * subpixelSteps));

    KeyView key{.clipId = look.clip->id,
                .transition = look.clip->transition,
                .deckStackCount = look.clip->deckStackCount,
                .durationSecs = look.clip->duration_secs,
                .width = cell.width(),
                .height = cell.height(),
                .scale = scale,
                .offsetX = offsetX,
                .offsetY = offsetY,
                .accent = TextStyles::accent().rgba()};
    key.flags = (look.isSelected ? kSelected : 0) | (look.showTrimGrips ? kGrips : 0) | (look.isVideo ? kVideo : 0) |
                (look.videoMuted ? kMuted : 0) | (look.muteEnabled ? 0 : kMuteDisabled);
    if (look.deckPaths.size() >= 2) {
        key.members = look.deckPaths.size();
        for (std::size_t i = 0; i < key.members; ++i) {
            const std::string& path = look.deckPaths[i];
            key.pictures[i] = pictures.image(path).cacheKey();
            const bool video = pictures.isVideo(path);
            if (video) key.flags |= 1u << (kFirstMemberBit + 2 * i);
            if (video && pictures.isMuted(path)) key.flags |= 1u << (kFirstMemberBit + 2 * i + 1);
        }
    } else {
        key.members = 1;
        key.pictures[0] = pictures.image(look.clip->asset_path).cacheKey();
    }

    auto hit = index_.find(key);
    if (hit != index_.end()) {
        entries_.splice(entries_.begin(), entries_, hit->second);
    } else {
        const double fx = double(offsetX) / subpixelSteps;
        const double fy = double(offsetY) / subpixelSteps;
        QImage image(int(std::ceil(fx + target.width())), int(std::ceil(fy + target.height())),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // Qt's raster engine hands a fill of about a hundred spans or more to its thread pool;
            // for a cell this small the hand-off costs several times the fill itself, the more so
            // on a busy machine. Painted in bands of a few rows, every fill stays under that: the
            // same pixels for a fraction of the time.
            QPainter p(&image);
            const QTransform place = QTransform::fromTranslate(-cell.left(), -cell.top()) *
                                     QTransform::fromScale(scale, scale) * QTransform::fromTranslate(fx, fy);
            for (int y = 0; y < image.height(); y += kBandRows) {
                p.resetTransform();
                p.setClipRect(QRect(0, y, image.width(), kBandRows));
                p.setTransform(place);
                ClipCellPainter::paint(p, cell, look, pictures);
            }
        }
        image.setDevicePixelRatio(scale);
        bytes_ += std::size_t(image.sizeInBytes());
        Key stored{.clipId = std::string(key.clipId),
                   .transition = std::string(key.transition),
                   .deckStackCount = key.deckStackCount,
                   .durationSecs = key.durationSecs,
                   .width = key.width,
                   .height = key.height,
                   .scale = key.scale,
                   .offsetX = key.offsetX,
                   .offsetY = key.offsetY,
                   .flags = key.flags,
                   .members = key.members,
                   .pictures = key.pictures,
                   .accent = key.accent};
        entries_.push_front(Entry{stored, std::move(image)});
        index_.emplace(std::move(stored), entries_.begin());
        while (bytes_ > byteBudget && entries_.size() > 1) {
            bytes_ -= std::size_t(entries_.back().image.sizeInBytes());
            index_.erase(entries_.back().key);
            entries_.pop_back();
        }
    }
    const QPointF at = device.inverted().map(QPointF(left, top));
    painter.drawImage(at, entries_.front().image);
}

}  // namespace corvinelle::views

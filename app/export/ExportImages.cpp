/*
 * Supplies the images an export draws: title pictures rendered once in the constructor, and stills
 * decoded on first request and kept in a cache bounded by bytes. The titles are looked up without
 * the lock, since only the constructor fills them. The stills sit in a list with the latest used
 * in front, an index finds them by path, and both are touched only under the mutex. Each entry
 * holds a shared future, so threads asking for the same path share one decoding.
 */
#include "app/export/ExportImages.h"

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideImages.h"

#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvinelle::movie {
namespace {

namespace TitleSlide = looks::TitleSlide;

constexpr std::size_t kBytesPerPixel = 4;

// Counts whole rows as stored, including any padding at their ends.
std::size_t bytesOf(const imaging::Image& image) {
    return static_cast<std::size_t>(image.bytesPerLine()) * static_cast<std::size_t>(image.height());
}

}  // namespace

// Sides are capped at 1048576 so that they fit an int. A byteBound of 0 selects the default of
// kBoundCanvases canvases, each 8294400 bytes at 1920 by 1080. The bound is computed from canvas_,
// which must therefore be declared before bound_.
ExportImages::ExportImages(const bridge::RenderPlanDTO& plan, const TitleText& title, std::size_t byteBound)
    : canvas_(static_cast<int>(std::min<std::uint32_t>(plan.width, 1u << 20)),
              static_cast<int>(std::min<std::uint32_t>(plan.height, 1u << 20))),
      bound_(byteBound > 0 ? byteBound
                           : static_cast<std::size_t>(kBoundCanvases) * kBytesPerPixel *
                                 static_cast<std::size_t>(canvas_.width()) * static_cast<std::size_t>(canvas_.height())) {
    const bool hasTitle = std::any_of(plan.layers.begin(), plan.layers.end(),
                                      [](const bridge::LayerDTO& l) { return TitleSlide::isTitlePath(l.asset_path); });
    if (!hasTitle) return;
    const imaging::SizeD size{static_cast<double>(canvas_.width()), static_cast<double>(canvas_.height())};
    // The plate is stored under the bare asset path, the text and decoration under that path plus
    // their suffix; image() must be asked with the same keys.
    const std::string key(TitleSlide::assetPath);
    // One that cannot be made is left out: the frame shows the title without it.
    if (auto plate = TitleSlide::renderPlateCIImage(size)) titles_[key] = std::move(*plate);
    if (auto text = TitleSlide::renderTextCIImage(title.text, title.rtl, size, title.settings))
        titles_[key + std::string(TitleSlide::textCacheSuffix)] = std::move(*text);
    if (title.settings.decorationEnabled) {
        if (auto decor = TitleSlide::renderDecorationCIImage(title.text, title.rtl, size, title.settings))
            titles_[key + std::string(TitleSlide::decorCacheSuffix)] = std::move(*decor);
    }
}

// A 4000 by 3000 still on a 1920 by 1080 canvas gets the larger of 0.48 and 0.36 and becomes 1920
// by 1440. A plate of 2400 by 1000 raises the scale to 0.6, giving 2400 by 1800.
QSize ExportImages::workingSize(QSize stored, bool quarterTurned, QSize canvas, QSize plateAtPeak) {
    const QSize upright = quarterTurned ? stored.transposed() : stored;
    if (upright.isEmpty() || canvas.isEmpty()) return upright;
    const double w = upright.width(), h = upright.height();
    double scale = std::max(canvas.width() / w, canvas.height() / h);  // aspect fill
    if (!plateAtPeak.isEmpty()) scale = std::max({scale, plateAtPeak.width() / w, plateAtPeak.height() / h});
    if (!(scale < 1.0)) return upright;  // never enlarged
    return {std::max(1, static_cast<int>(std::lround(w * scale))), std::max(1, static_cast<int>(std::lround(h * scale)))};
}

// The size is settled by the request that starts the decoding; while the entry stays, later
// requests get that image whatever their plateAtPeak.
std::optional<imaging::Image> ExportImages::image(std::string_view key, QSize plateAtPeak) {
    const std::string path(key);
    if (const auto title = titles_.find(path); title != titles_.end()) return title->second;
    if (path.starts_with(TitleSlide::assetPath)) return std::nullopt;  // a title image not made

    std::promise<std::optional<imaging::Image>> promise;
    std::unique_lock lock(mutex_);
    if (const auto found = index_.find(path); found != index_.end()) {
        // Splicing moves the node without invalidating iterators, so the index needs no update.
        stills_.splice(stills_.begin(), stills_, found->second);
        // Copied under the lock because the entry may be evicted once it is released. Waiting
        // happens outside it, so other paths are not held up.
        const Decoded pending = found->second->image;
        lock.unlock();
        return pending.get();  // waits while another thread decodes it
    }
    // Entered before the lock is released, so a second thread finds the pending entry instead of
    // decoding again. Zero bytes mark it as unfinished.
    stills_.push_front({path, promise.get_future().share(), 0});
    index_[path] = stills_.begin();
    lock.unlock();

    std::optional<imaging::Image> decoded;
    try {
        decoded = decode(path, plateAtPeak);
    } catch (...) {
        decoded.reset();  // an allocation that failed: the layer is left out like any bad file
    }
    // Reached even after an exception in decode, so waiters get an empty result rather than a
    // broken promise.
    promise.set_value(decoded);
    lock.lock();
    const auto found = index_.find(path);
    if (found == index_.end()) return decoded;
    if (!decoded) {
        // No entry, so that nothing failed is kept; waiters already have their answer.
        stills_.erase(found->second);
        index_.erase(found);
        return decoded;
    }
    found->second->bytes = bytesOf(*decoded);
    bytes_ += found->second->bytes;
    evictLocked();
    return decoded;
}

// True does not promise an image: it also covers title pictures that could not be made and stills
// still being decoded.
bool ExportImages::holds(std::string_view key) const {
    const std::string path(key);
    if (titles_.contains(path) || path.starts_with(TitleSlide::assetPath)) return true;
    std::lock_guard lock(mutex_);
    return index_.contains(path);
}

// The caller holds mutex_. With a bound of 100 and entries of 40, 50 and 30 from newest to oldest,
// dropping the 30 leaves 90 and the loop stops.
void ExportImages::evictLocked() {
    // The newest entry stays even when it alone is over the bound; entries still decoding have
    // no bytes yet and stay too.
    if (stills_.empty()) return;
    auto it = std::prev(stills_.end());
    while (bytes_ > bound_ && it != stills_.begin()) {
        // Steps off the victim before it is erased, which would invalidate the iterator.
        const auto victim = it--;
        if (victim->bytes == 0) continue;
        bytes_ -= victim->bytes;
        // The index goes first, because the path used as its key lives in the list node.
        index_.erase(victim->path);
        stills_.erase(victim);
    }
}

std::optional<imaging::Image> ExportImages::decode(const std::string& path, QSize plateAtPeak) const {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        // This bit is also set in the 270 degree turn and the mirrored quarter turns.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize upright = workingSize(stored, turned, canvas_, plateAtPeak);
        // The reader scales before it turns, so the size is swapped back: 4000 by 3000 turned on a
        // 1920 by 1080 canvas needs 1920 by 2560 upright, hence 2560 by 1920 here.
        const QSize scaled = turned ? upright.transposed() : upright;
        // JPEG decodes straight at a reduced size (DCT scaling); the turn applies after.
        if (scaled != stored) reader.setScaledSize(scaled);
    }
    QImage decoded = reader.read();
    if (decoded.isNull()) return std::nullopt;
    if (decoded.format() != QImage::Format_ARGB32_Premultiplied)
        decoded = std::move(decoded).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The conversion allocates a new image and gives a null one when that fails.
    if (decoded.isNull()) return std::nullopt;
    return imaging::Image::fromQImage(std::move(decoded));
}

std::size_t ExportImages::stillBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

// Includes stills still being decoded, which add nothing to stillBytes().
std::size_t ExportImages::stillCount() const {
    std::lock_guard lock(mutex_);
    return stills_.size();
}

}  // namespace corvinelle::movie

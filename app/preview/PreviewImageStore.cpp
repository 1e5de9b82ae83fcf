/*
 * Keeps still pictures, blurred copies, backdrops and depth plates in one list, most recently used
 * first, with an index of iterators into it and a running byte total. Adding goes through store()
 * and leaving through moveOut(), which keep list, index and total in step. Entries that leave are
 * spliced onto a separate list, whose pixels are given back on the background pool. Sizes and
 * video frames live in containers of their own, outside the budget. The pixel makers answer a null
 * image on failure, and store() ignores null images.
 */
#include "app/preview/PreviewImageStore.h"

#include "app/intake/ImageCache.h"
#include "app/intake/MediaKind.h"
#include "app/intake/VideoFrameSampler.h"
#include "app/looks/TitleSlide.h"
#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Transform.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace corvinelle::preview {

namespace {

// The prefixes keep the copies of one path apart in the shared index. Depth plates use the blurred
// prefix too, so a plate's key must differ from the paths of the pictures, or one would replace
// the other.
const std::string kPicture = "c|";
const std::string kBlurred = "b|";
const std::string kAmbience = "a|";

// The input's own pixel rectangle, which a blur grows past.
QImage croppedToInput(const imaging::Image& blurred, const QImage& input) {
    return blurred.rendered({0, 0, input.width(), input.height()});
}

}  // namespace

int PreviewImageStore::decodeDimension(imaging::SizeD viewPoints, double devicePixelRatio) {
    // A ratio that is zero, negative, infinite or not a number counts as 1.
    const double dpr = devicePixelRatio > 0.0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0;
    // A view of 600 x 400 points at ratio 2 wants 600 * 2 * 1.25 = 1500 pixels and gets 1536; at
    // ratio 3 it wants 2250, more than the list offers, and gets 2048.
    const double want = std::max(viewPoints.width, viewPoints.height) * dpr * kDecodeMargin;
    for (const int size : kDecodeSizes)
        if (size >= want) return size;
    return kDecodeSizes.back();
}

const PreviewImageStore::Entry* PreviewImageStore::find(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    // Splicing moves the node without copying it, so the iterator in the index stays valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return &*found->second;
}

// An entry is not changed once stored, so moveOut() subtracts the same number that store() added.
// Null levels count as zero bytes.
std::int64_t PreviewImageStore::Entry::bytes() const {
    std::int64_t n = image.sizeInBytes();
    for (const QImage& level : levels) n += level.sizeInBytes();
    return n;
}

void PreviewImageStore::store(std::string key, QImage image, int dimension, Levels levels) {
    // A null image leaves an entry already stored under the key as it is.
    if (image.isNull()) return;
    if (const auto found = index_.find(key); found != index_.end()) {
        // The old entry has to leave first: its bytes would stay in the total, and emplace() below
        // would keep the old iterator.
        std::list<Entry> replaced;
        moveOut(found->second, replaced);
        async::spawn(release(std::move(replaced)));
    }
    // The key is copied here because the index takes the original two lines down.
    entries_.push_front(Entry{key, std::move(image), dimension, std::move(levels)});
    bytes_ += entries_.front().bytes();
    index_.emplace(std::move(key), entries_.begin());
    trim();
}

void PreviewImageStore::trim() {
    // Collected in one list, so that one job frees them however many go.
    std::list<Entry> dropped;
    // The newest entry stays even alone past the budget: the frame being drawn needs it.
    while (bytes_ > budget_ && entries_.size() > 1) moveOut(std::prev(entries_.end()), dropped);
    if (!dropped.empty()) async::spawn(release(std::move(dropped)));
}

// The entry's size and key are read while it is still in entries_. The splice then hands over the
// node, pixels and all, without a copy.
void PreviewImageStore::moveOut(std::list<Entry>::iterator entry, std::list<Entry>& into) {
    bytes_ -= entry->bytes();
    index_.erase(entry->key);
    into.splice(into.end(), entries_, entry);
}

// The coroutine owns the list by value, so the entries outlive the call while the job holds a
// pointer to them. QImage shares its pixels, so memory comes back here only when nobody else still
// holds the image.
async::Task<void> PreviewImageStore::release(std::list<Entry> entries) {
    struct Release {
        std::list<Entry>* entries;
        void operator()() const { entries->clear(); }
    } job{&entries};
    co_await async::runDetached(async::backgroundPool(), job);
}

void PreviewImageStore::setBudgetBytes(std::int64_t bytes) {
    budget_ = bytes;
    trim();
}

QImage PreviewImageStore::cachedCG(const std::string& path) {
    if (const Entry* hit = find(kPicture + path)) {
        // The first hit gives the path the decoded picture's size when none is known yet; a size
        // already there stays.
        if (!sizes_.count(path)) sizes_.emplace(path, imaging::SizeD{double(hit->image.width()), double(hit->image.height())});
        return hit->image;
    }
    // makeCGImage() answers null for a title path, so there is nothing to fetch and no report.
    if (onMiss && !looks::TitleSlide::isTitlePath(path)) onMiss(path);
    return {};
}

QImage PreviewImageStore::blurredCG(const std::string& path) {
    if (const Entry* hit = find(kBlurred + path)) return hit->image;
    if (onMiss && !looks::TitleSlide::isTitlePath(path)) onMiss(path);
    return {};
}

QImage PreviewImageStore::ambienceCG(const std::string& path, bool grayscale, double radius) {
    if (const Entry* hit = find(kAmbience + ambienceKey(path, grayscale, radius))) return hit->image;
    // The report names the path alone, not the grey or the radius that was asked for.
    if (onMiss && !looks::TitleSlide::isTitlePath(path)) onMiss(path);
    return {};
}

// The pointer leads into videoFrames_ and holds until the path's frame is stored again or pushed
// out. Looking does not change the order, which is that of storing.
const PreviewImageStore::VideoFrame* PreviewImageStore::videoFrame(const std::string& path) const {
    for (const auto& [p, frame] : videoFrames_)
        if (p == path) return &frame;
    return nullptr;
}

std::optional<imaging::SizeD> PreviewImageStore::imageSize(const std::string& path) const {
    if (const auto found = sizes_.find(path); found != sizes_.end()) return found->second;
    return std::nullopt;
}

void PreviewImageStore::rememberSize(const std::string& path, imaging::SizeD size) { sizes_.emplace(path, size); }

void PreviewImageStore::storePicture(const std::string& path, QImage picture, int dimension, Levels levels) {
    store(kPicture + path, std::move(picture), dimension, std::move(levels));
}

void PreviewImageStore::storeBlurred(const std::string& path, QImage blurred, Levels levels) {
    // Dimension 0, since pictureDimension() reads the field of pictures only.
    store(kBlurred + path, std::move(blurred), 0, std::move(levels));
}

QImage PreviewImageStore::atLevel(const std::string& key, int level) {
    const Entry* hit = find(key);
    if (!hit) return {};
    if (level <= 0) return hit->image;
    // Levels 1 and 2 are the elements 0 and 1; a higher level answers null, as does one that was
    // stored empty.
    return level <= int(hit->levels.size()) ? hit->levels[std::size_t(level - 1)] : QImage();
}

QImage PreviewImageStore::pictureAtLevel(const std::string& path, int level) { return atLevel(kPicture + path, level); }

QImage PreviewImageStore::blurredAtLevel(const std::string& path, int level) { return atLevel(kBlurred + path, level); }

PreviewImageStore::Levels PreviewImageStore::makeLevels(const QImage& image) {
    if (image.isNull()) return {};
    Levels levels;
    // Halved here rather than by the rasteriser's QImage scaling, which would spread the work
    // over Qt's shared pool whatever thread asks.
    auto halved = [](const QImage& from) {
        return imaging::areaReduced(from, QSize(std::max(1, from.width() / 2), std::max(1, from.height() / 2)));
    };
    try {
        // 2048 x 1365 becomes 1024 x 682 and then 512 x 341. A side of one pixel stays at one, so
        // a thin strip does not vanish.
        levels[0] = halved(image);
        levels[1] = halved(levels[0]);
    } catch (const std::bad_alloc&) {
        return {};  // the rasteriser reduces the picture itself then
    }
    return levels;
}

void PreviewImageStore::storeAmbience(const std::string& key, QImage ambience) {
    store(kAmbience + key, std::move(ambience), 0);
}

QImage PreviewImageStore::depthPlate(const std::string& key) {
    const Entry* hit = find(kBlurred + key);
    return hit ? hit->image : QImage();
}

std::size_t PreviewImageStore::blurredCount() const {
    std::size_t n = 0;
    for (const auto& entry : entries_) n += entry.key.starts_with(kBlurred) ? 1 : 0;
    return n;
}

void PreviewImageStore::storeDepthPlate(const std::string& key, QImage plate) {
    store(kBlurred + key, std::move(plate), 0);
    // 96 entries may stay. The 97th clears them all, itself included, while pictures and ambience
    // remain.
    if (blurredCount() <= kMaxBlurredEntries) return;
    std::list<Entry> dropped;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Taken before moveOut(), which puts the node into the other list, where ++it would carry
        // on.
        const auto next = std::next(it);
        if (it->key.starts_with(kBlurred)) moveOut(it, dropped);
        it = next;
    }
    async::spawn(release(std::move(dropped)));
}

void PreviewImageStore::storeSize(const std::string& path, imaging::SizeD size) { sizes_[path] = size; }

void PreviewImageStore::storeVideoFrame(const std::string& path, VideoFrame frame) {
    // Removing the path's old frame first keeps one frame per path, with the newest in front.
    std::erase_if(videoFrames_, [&](const auto& entry) { return entry.first == path; });
    videoFrames_.emplace_front(path, std::move(frame));
    if (videoFrames_.size() > kMaxVideoFrames) videoFrames_.pop_back();
}

int PreviewImageStore::pictureDimension(const std::string& path) const {
    const auto found = index_.find(kPicture + path);
    return found == index_.end() ? 0 : found->second->dimension;
}

std::string PreviewImageStore::ambienceKey(const std::string& path, bool grayscale, double radius) {
    // The radius counts in tenths: 3.5 gives "|g35" or "|c35", and 3.54 shares that entry.
    return path + (grayscale ? "|g" : "|c") + std::to_string(std::lround(radius * 10.0));
}

QImage PreviewImageStore::fitted(const QImage& image, int maxDimension) {
    if (image.isNull() || std::max(image.width(), image.height()) <= maxDimension) return image;
    const QSize size = intake::ImageCache::reducedSize(image.size(), maxDimension);
    try {
        return imaging::areaReduced(image, size);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QImage PreviewImageStore::makeCGImage(const std::string& path, int maxDimension) {
    if (looks::TitleSlide::isTitlePath(path)) return {};
    QImage image;
    if (intake::MediaKind::isVideo(path)) {
        // A frame that already fits passes through fitted() unchanged.
        if (auto frame = intake::VideoFrameSampler::shared().cgImage(path, 0.0, maxDimension))
            image = fitted(*frame, maxDimension);
    } else {
        image = intake::ImageCache::decode(QString::fromStdString(path), maxDimension);
    }
    if (image.isNull()) return {};
    // Conversion is skipped when the format is right already; otherwise the image is moved in, so
    // that Qt can convert in place where possible.
    return image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage PreviewImageStore::makeBlurred(const QImage& image, double radius, bool preserveAlpha) {
    if (image.isNull()) return {};
    try {
        const imaging::Image input = imaging::Image::fromQImage(image);
        imaging::Image output = imaging::gaussianBlur(input, radius);
        // Blends the blur with an empty image, the input as the mask, so that colour spilled over
        // the input's transparent parts drops out.
        if (preserveAlpha) output = imaging::blendWithMask(output, imaging::Image{}, input);
        return croppedToInput(output, image);
    } catch (const std::exception&) {
        return {};  // no blurred copy: callers fall back to the picture
    }
}

QImage PreviewImageStore::makeAmbience(const QImage& image, double radius, bool grayscale) {
    if (image.isNull()) return {};
    try {
        imaging::Image input = imaging::Image::fromQImage(image);
        if (grayscale) input = imaging::mono(std::move(input));
        // Nothing needs the input afterwards, so it is moved into the blur; makeBlurred() keeps
        // its own as a possible mask.
        return croppedToInput(imaging::gaussianBlur(std::move(input), radius), image);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace corvinelle::preview

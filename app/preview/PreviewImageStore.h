#pragma once

#include "app/platform/async/Task.h"
#include "app/platform/imaging/Geometry.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvinelle::preview {

// The preview's pictures: each clip's decoded picture, its blurred copy and its ambience
// backdrops (all under one byte budget, least recently used out), the pixel size of each path's
// picture, and the latest frame of each video with its blur and backdrop. Lookups never decode:
// a miss answers none and reports the path to onMiss, so that the loader fetches it first.
// The static makers do the pixel work and run on the loader's jobs.
//
// Threads: the instance is main thread only; the static makers may run on any thread.
class PreviewImageStore {
public:
    // A 2048-pixel picture with its blur is about 25 MB, so a long show cannot keep them all.
    static constexpr std::int64_t kBudgetBytes = std::int64_t{384} << 20;
    static constexpr double kBlurRadius = 10.0;
    static constexpr double kAmbienceRadius = 3.5;
    // Decode sizes, longest side in pixels: the first at least kDecodeMargin x the view's longer
    // side in device pixels, else the largest.
    static constexpr std::array<int, 4> kDecodeSizes{512, 1024, 1536, 2048};
    static constexpr double kDecodeMargin = 1.25;
    // Videos whose latest frame is kept; the loader's window rarely holds more than two.
    static constexpr std::size_t kMaxVideoFrames = 8;

    // One video's latest frame and what was made from it.
    struct VideoFrame {
        std::int64_t tick = 0;  // on the sampler's grid
        QImage frame;
        QImage blurred;
        QImage ambience;
        bool ambienceGrey = false;
    };

    static int decodeDimension(imaging::SizeD viewPoints, double devicePixelRatio);

    // ---- Lookups (main thread); a miss reports the path to onMiss and answers none ----
    std::function<void(const std::string& path)> onMiss;

    QImage cachedCG(const std::string& path);
    QImage blurredCG(const std::string& path);
    QImage ambienceCG(const std::string& path, bool grayscale, double radius = kAmbienceRadius);
    // The blurred or ambience copy of a video's latest frame, none when it has none.
    const VideoFrame* videoFrame(const std::string& path) const;

    std::optional<imaging::SizeD> imageSize(const std::string& path) const;
    // Adds a size the path does not have yet; an existing one stays.
    void rememberSize(const std::string& path, imaging::SizeD size);

    // The smaller copies of a still's picture or blurred copy that the rasteriser would make
    // for a plate drawn below half size (Rasteriser::reducedLevel, 1 or 2 halvings), stored with
    // it by the loader; none when there are none. Level 0 is the stored image itself. A hit
    // touches the entry; a miss reports nothing.
    using Levels = std::array<QImage, 2>;
    QImage pictureAtLevel(const std::string& path, int level);
    QImage blurredAtLevel(const std::string& path, int level);
    // Both smaller copies of an image, any thread.
    static Levels makeLevels(const QImage& image);

    // ---- What the loader stores (main thread) ----
    void storePicture(const std::string& path, QImage picture, int dimension, Levels levels = {});
    void storeBlurred(const std::string& path, QImage blurred, Levels levels = {});
    void storeAmbience(const std::string& key, QImage ambience);
    void storeSize(const std::string& path, imaging::SizeD size);  // overwrites
    void storeVideoFrame(const std::string& path, VideoFrame frame);
    // The decode size the path's picture was stored at, 0 when none is stored; touches nothing.
    int pictureDimension(const std::string& path) const;
    bool hasBudgeted(const std::string& key) const { return index_.count(key) != 0; }

    static std::string ambienceKey(const std::string& path, bool grayscale, double radius);

    // ---- Deck depth plates, kept beside the blurred pictures (main thread) ----
    // When depth plates take the blurred entries past this count, all of them go, the pictures'
    // blurs included (the loader makes those again on their next miss).
    static constexpr std::size_t kMaxBlurredEntries = 96;
    // A hit touches the entry; a miss reports nothing.
    QImage depthPlate(const std::string& key);
    void storeDepthPlate(const std::string& key, QImage plate);
    std::size_t blurredCount() const;

    // ---- Pixel work, any thread ----
    // A still decoded at most maxDimension on its longer side, or a video's frame at 0 s scaled
    // to fit it; a null image when nothing can be read (and for the title slide's pseudo path).
    static QImage makeCGImage(const std::string& path, int maxDimension);
    // Gaussian blur of sigma `radius` with transparent surroundings, cropped to the input, so the
    // edges fade; with preserveAlpha, kept inside the input's own alpha. Null in, null out.
    static QImage makeBlurred(const QImage& image, double radius, bool preserveAlpha = false);
    // The backdrop behind a plate: optionally grey, blurred by `radius`, cropped to the input.
    static QImage makeAmbience(const QImage& image, double radius, bool grayscale);
    // The image scaled to fit maxDimension on its longer side (itself when it fits).
    static QImage fitted(const QImage& image, int maxDimension);

    // Test hooks.
    void setBudgetBytes(std::int64_t bytes);
    std::int64_t budgetedBytes() const { return bytes_; }

private:
    struct Entry {
        std::string key;  // kind prefix + path or ambience key
        QImage image;
        int dimension = 0;
        Levels levels;
        std::int64_t bytes() const;
    };
    const Entry* find(const std::string& key);  // touches the entry
    void store(std::string key, QImage image, int dimension, Levels levels = {});
    QImage atLevel(const std::string& key, int level);
    void trim();
    // Takes the entry out of the budget and the index, onto the end of `into`.
    void moveOut(std::list<Entry>::iterator entry, std::list<Entry>& into);
    // Destroys the entries on the pool: giving a large picture's pages back to the system costs
    // milliseconds that the main thread, between two frames, does not have.
    static async::Task<void> release(std::list<Entry> entries);

    std::int64_t budget_ = kBudgetBytes;
    std::int64_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::unordered_map<std::string, imaging::SizeD> sizes_;
    std::list<std::pair<std::string, VideoFrame>> videoFrames_;  // most recent first
};

}  // namespace corvinelle::preview

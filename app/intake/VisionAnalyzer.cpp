#include "app/intake/VisionAnalyzer.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>
#include <unordered_set>

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include "app/bridge/JsonRead.h"
#include "app/looks/TitleSlide.h"
#include "app/platform/desktop/ProcessMemory.h"

#if defined(__SANITIZE_THREAD__)
#define CORVINELLE_PLAIN_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVINELLE_PLAIN_THREADS 1
#endif
#endif

namespace corvinelle::intake::VisionAnalyzer {
namespace {

constexpr int kSide = platform::vision::kGreySidePx;
constexpr double kInteriorPixels = double(kSide - 2) * double(kSide - 2);  // 3844

// The double whose JSON text is the float's shortest text: the engine reads "0.4" back as
// 0.4f, where the float widened to a double would be written 0.4000000059604645.
double shortestDouble(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double out = double(value);
    if (written.ec == std::errc()) std::from_chars(text, written.ptr, out);
    return out;
}

nlohmann::json toJson(const DetectionBox& box) {
    return {{"x", shortestDouble(box.x)},
            {"y", shortestDouble(box.y)},
            {"width", shortestDouble(box.width)},
            {"height", shortestDouble(box.height)},
            {"confidence", shortestDouble(box.confidence)}};
}

struct Job {
    std::string path;
    std::string id;
};

std::optional<DetectionEntry> runJob(const Job& job) noexcept {
    try {
        return analyze(job.path, job.id);
    } catch (...) {
        return std::nullopt;  // out of memory on one photo: leave it out
    }
}

using Results = std::vector<std::optional<DetectionEntry>>;

#ifdef CORVINELLE_PLAIN_THREADS
// Qt's pool and its result store synchronise inside the uninstrumented Qt library, where
// ThreadSanitizer cannot follow; under it the photos run on plain threads instead, so races in
// the analysis itself still show.
Results runAll(const std::vector<Job>& jobs, int threadCount) {
    Results results(jobs.size());
    std::atomic<std::size_t> next = 0;
    auto drain = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) results[i] = runJob(jobs[i]);
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < std::min<int>(threadCount, int(jobs.size())); ++i) workers.emplace_back(drain);
    for (auto& w : workers) w.join();
    return results;
}
#else
Results runAll(const std::vector<Job>& jobs, int threadCount) {
    // A pool of our own: the caller's detached task already holds a thread of the global one,
    // and the photos should not queue behind other background work.
    QThreadPool pool;
    pool.setMaxThreadCount(threadCount);
    return QtConcurrent::blockingMapped<Results>(&pool, jobs, runJob);
}
#endif

}  // namespace

DetectionBox boxFrom(const imaging::RectD& box, double confidence) {
    return {float(box.x), float(1.0 - box.y - box.height), float(box.width), float(box.height), float(confidence)};
}

float openness(const std::optional<std::vector<imaging::PointD>>& eye) {
    if (!eye || eye->size() < 2) return kUnknownEyeScore;
    const auto [lo, hi] = std::minmax_element(eye->begin(), eye->end(),
                                              [](const imaging::PointD& a, const imaging::PointD& b) { return a.y < b.y; });
    return float(std::min(1.0, std::max(0.0, (hi->y - lo->y) * kOpennessPerSpan)));
}

float eyeOpenScore(const std::vector<platform::vision::FaceObservation>& faces) {
    float sum = 0.0f;
    int count = 0;
    for (const auto& face : faces) {
        if (!face.leftEye && !face.rightEye) continue;  // no landmarks: no say
        sum += (openness(face.leftEye) + openness(face.rightEye)) * 0.5f;
        ++count;
    }
    return count == 0 ? kUnknownEyeScore : sum / float(count);
}

float estimateSharpness(std::span<const std::uint8_t> grey) {
    if (grey.size() != std::size_t(kSide) * kSide) return 0.0f;
    auto p = [&](int x, int y) { return int(grey[std::size_t(y) * kSide + std::size_t(x)]); };
    double sum = 0.0, sumSquares = 0.0;
    for (int y = 1; y < kSide - 1; ++y) {
        for (int x = 1; x < kSide - 1; ++x) {
            const int laplacian = p(x, y - 1) + p(x - 1, y) + p(x + 1, y) + p(x, y + 1) - 4 * p(x, y);
            sum += laplacian;
            sumSquares += double(laplacian) * double(laplacian);
        }
    }
    const double mean = sum / kInteriorPixels;
    return float(std::max(0.0, sumSquares / kInteriorPixels - mean * mean));
}

std::optional<DetectionEntry> analyze(const std::string& assetPath, const std::string& assetId) {
    return analyze(platform::vision::PhotoVision::shared(), assetPath, assetId);
}

std::optional<DetectionEntry> analyze(const platform::vision::PhotoVision& vision, const std::string& assetPath,
                                      const std::string& assetId) {
    // The title slide is no file, even where a relative path of that spelling happens to exist.
    if (looks::TitleSlide::isTitlePath(assetPath)) return std::nullopt;
    const auto seen = vision.observe(assetPath);
    if (!seen) return std::nullopt;
    DetectionEntry entry;
    entry.assetId = assetId;
    for (const auto& face : seen->faces) entry.faces.push_back(boxFrom(face.box, face.confidence));
    for (const auto& subject : seen->subjects) entry.subjects.push_back(boxFrom(subject.box, subject.confidence));
    entry.eyeOpenScore = eyeOpenScore(seen->faces);
    entry.sharpness = estimateSharpness(seen->grey);
    return entry;
}

nlohmann::json toJson(const DetectionEntry& entry) {
    nlohmann::json faces = nlohmann::json::array(), subjects = nlohmann::json::array();
    for (const auto& box : entry.faces) faces.push_back(toJson(box));
    for (const auto& box : entry.subjects) subjects.push_back(toJson(box));
    return {{"asset_id", entry.assetId},
            {"faces", std::move(faces)},
            {"subjects", std::move(subjects)},
            {"eye_open_score", shortestDouble(entry.eyeOpenScore)},
            {"sharpness", shortestDouble(entry.sharpness)}};
}

std::optional<std::string> analyzeAll(const std::vector<bridge::ClipDTO>& clips, int threadCount) {
    try {
        std::vector<Job> jobs;
        std::unordered_set<std::string> seen;
        for (const auto& clip : clips)
            if (seen.insert(clip.asset_id).second) jobs.push_back({clip.asset_path, clip.asset_id});

        Results results;
        if (!jobs.empty()) results = runAll(jobs, threadCount > 0 ? threadCount : QThread::idealThreadCount());
        // The batch is the model's only user; the export and the preview that follow want its
        // memory. The model is some hundred thousand small blocks: their pages go back now.
        platform::vision::PhotoVision::shared().releaseLandmarkModel();
        platform::desktop::ProcessMemory::returnFreeMemory();

        nlohmann::json entries = nlohmann::json::array();
        for (const auto& entry : results)
            if (entry) entries.push_back(toJson(*entry));
        return bridge::encodeCompact(entries);
    } catch (...) {
        return std::nullopt;  // a value with no JSON text, or no memory to write it
    }
}

}  // namespace corvinelle::intake::VisionAnalyzer

#include "app/platform/vision/PhotoVision.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <numeric>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

// exiv2 0.27 still spells its owning pointers std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#if defined(__SANITIZE_THREAD__)
#define CORVINELLE_PLAIN_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVINELLE_PLAIN_THREADS 1
#endif
#endif

namespace corvinelle::platform::vision {

struct PhotoVision::LandmarkModel {
    dlib::shape_predictor predictor;
};

namespace {

// dlib's 68-point layout: the two eye outlines, six points each.
constexpr unsigned long kLeftEyeFirstPoint = 36;
constexpr unsigned long kRightEyeFirstPoint = 42;
constexpr unsigned long kEyePointCount = 6;

// Half or quarter size decoding above these longer sides: boxes are fractions, and the face
// search works on at most 2048 pixels anyway.
constexpr long kHalfDecodeMinSidePx = 4096;
constexpr long kQuarterDecodeMinSidePx = 8192;

// Subject regions: a closing of about 3 % of the longer side joins the pieces of one object;
// regions under 1 % of the picture are noise. A map whose spread is under 1 % of its maximum
// (a uniform photo) holds no subject.
constexpr double kClosingFractionOfSide = 0.03;
constexpr double kMinSubjectAreaFraction = 0.01;
constexpr double kFlatSaliencySpread = 0.01;
constexpr std::size_t kMaxSubjects = 3;

// Opening a pipe for reading would block until a writer comes.
bool isRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

void initialiseExiv2Once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The XMP toolkit must be set up before threads read images; exiv2's own log would
        // write to standard error.
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

struct StoredHeader {
    int orientation = 1;
    long width = 0;  // 0 when exiv2 does not know
    long height = 0;
};

int orientationOf(const Exiv2::ExifData& exif) {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end()) return 1;
    const Exiv2::TypeId type = it->typeId();
    if (type != Exiv2::unsignedByte && type != Exiv2::unsignedShort && type != Exiv2::unsignedLong)
        return 1;
    if (it->count() < 1) return 1;
    // Taken as stored, like the engine: 0 or 9 stay, and leave the picture as stored here.
    const long value = it->toLong(0);
    return value < 0 || value > std::numeric_limits<int>::max() ? 0 : static_cast<int>(value);
}

StoredHeader readHeader(const std::filesystem::path& path) noexcept {
    StoredHeader header;
    try {
        initialiseExiv2Once();
        // A FileIo of our own: the path is never taken for a URL.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path.string()));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get()) return header;
        image->readMetadata();
        header.width = std::max(0, image->pixelWidth());
        header.height = std::max(0, image->pixelHeight());
        header.orientation = orientationOf(image->exifData());
    } catch (...) {
    }
    return header;
}

int decodeFlags(const StoredHeader& header) {
    // Without IGNORE_ORIENTATION OpenCV turns JPEGs itself and the grid would not be the stored one.
    const long longer = std::max(header.width, header.height);
    if (longer >= kQuarterDecodeMinSidePx) return cv::IMREAD_REDUCED_COLOR_4 | cv::IMREAD_IGNORE_ORIENTATION;
    if (longer >= kHalfDecodeMinSidePx) return cv::IMREAD_REDUCED_COLOR_2 | cv::IMREAD_IGNORE_ORIENTATION;
    return cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION;
}

// OpenCV hands the rows of large images to TBB, whose uninstrumented hand-off ThreadSanitizer
// cannot follow; under it OpenCV works on the calling thread. Callers run one photo per thread
// already, so only the checker's view changes.
void serialOpenCvUnderThreadSanitizer() {
#ifdef CORVINELLE_PLAIN_THREADS
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
#endif
}

bool isTurning(int orientation) { return orientation >= 2 && orientation <= 8; }

// The stored picture as it is meant to be seen.
cv::Mat upright(const cv::Mat& stored, int orientation) {
    cv::Mat out;
    switch (orientation) {
        case 2: cv::flip(stored, out, 1); break;
        case 3: cv::rotate(stored, out, cv::ROTATE_180); break;
        case 4: cv::flip(stored, out, 0); break;
        case 5: cv::transpose(stored, out); break;
        case 6: cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE); break;
        case 7: {
            cv::Mat turned;
            cv::rotate(stored, turned, cv::ROTATE_90_CLOCKWISE);
            cv::flip(turned, out, 0);
            break;
        }
        case 8: cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        default: out = stored; break;
    }
    return out;
}

// Shrinks so the longer side is at most maxSide; never enlarges.
cv::Mat fitWithin(const cv::Mat& image, int maxSide) {
    const int longer = std::max(image.cols, image.rows);
    if (longer <= maxSide) return image;
    const double scale = double(maxSide) / longer;
    const int w = std::clamp(int(std::lround(image.cols * scale)), 1, maxSide);
    const int h = std::clamp(int(std::lround(image.rows * scale)), 1, maxSide);
    cv::Mat out;
    cv::resize(image, out, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    return out;
}

// A pixel block of the upright picture as unit fractions with a lower-left origin.
imaging::RectD unitBox(double left, double top, double width, double height, const cv::Size& size) {
    const double w = width / size.width, h = height / size.height;
    return {left / size.width, 1.0 - top / size.height - h, w, h};
}

// The detector takes a third of a second to make and searching mutates it: each thread copies
// one prototype on first use.
dlib::frontal_face_detector& threadFaceDetector() {
    static const dlib::frontal_face_detector prototype = dlib::get_frontal_face_detector();
    thread_local dlib::frontal_face_detector detector = prototype;
    return detector;
}

std::vector<imaging::PointD> eyeOutline(const dlib::full_object_detection& shape, unsigned long first,
                                        const dlib::rectangle& face) {
    std::vector<imaging::PointD> points;
    points.reserve(kEyePointCount);
    const double w = double(face.width()), h = double(face.height());
    for (unsigned long i = first; i < first + kEyePointCount; ++i) {
        const dlib::point p = shape.part(i);
        points.push_back({(double(p.x()) - double(face.left())) / w, 1.0 - (double(p.y()) - double(face.top())) / h});
    }
    return points;
}

std::vector<SubjectObservation> findSubjects(const cv::Mat& uprightGrey, int orientation) {
    const cv::Mat small = fitWithin(uprightGrey, kSaliencyMaxSidePx);
    cv::Ptr<cv::saliency::StaticSaliencySpectralResidual> saliency =
        cv::saliency::StaticSaliencySpectralResidual::create();
    cv::Mat map;
    if (!saliency->computeSaliency(small, map) || map.empty()) return {};
    map.convertTo(map, CV_32F);
    // A flat picture's spectrum is all zeros but its mean, whose logarithm is not finite.
    if (!cv::checkRange(map)) return {};
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(map, &lo, &hi);
    if (!(hi > 0.0) || hi - lo < kFlatSaliencySpread * hi) return {};

    cv::Mat normalised = (map - lo) / (hi - lo);
    cv::Mat bytes, mask;
    normalised.convertTo(bytes, CV_8U, 255.0);
    cv::threshold(bytes, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const int longer = std::max(small.cols, small.rows);
    const int k = std::max(1, int(std::lround(kClosingFractionOfSide * longer)));
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));

    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    const double minArea = kMinSubjectAreaFraction * double(small.cols) * double(small.rows);
    std::vector<int> kept;
    for (int i = 1; i < count; ++i)  // 0 is the background
        if (stats.at<int>(i, cv::CC_STAT_AREA) >= minArea) kept.push_back(i);
    std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) {
        return stats.at<int>(a, cv::CC_STAT_AREA) > stats.at<int>(b, cv::CC_STAT_AREA);
    });
    if (kept.size() > kMaxSubjects) kept.resize(kMaxSubjects);

    std::vector<SubjectObservation> subjects;
    for (int i : kept) {
        const cv::Mat region = labels == i;
        const double confidence = std::clamp(cv::mean(normalised, region)[0], 0.0, 1.0);
        const imaging::RectD box = unitBox(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT),
                                           small.size());
        subjects.push_back({uprightToStored(box, orientation), confidence});
    }
    return subjects;
}

}  // namespace

PhotoVision::PhotoVision(std::filesystem::path landmarkModelPath)
    : landmarkModelPath_(std::move(landmarkModelPath)) {}

PhotoVision::~PhotoVision() = default;

const PhotoVision& PhotoVision::shared() {
    static const PhotoVision instance;
    return instance;
}

std::shared_ptr<const PhotoVision::LandmarkModel> PhotoVision::landmarkModel() const {
    std::lock_guard lock(landmarkMutex_);
    if (landmarkModel_ || landmarkUnreadable_) return landmarkModel_;
    try {
        if (isRegularFile(landmarkModelPath_)) {
            auto model = std::make_shared<LandmarkModel>();
            dlib::deserialize(landmarkModelPath_.string()) >> model->predictor;
            if (model->predictor.num_parts() == 68) {
                landmarkModel_ = std::move(model);
                return landmarkModel_;
            }
        }
    } catch (...) {
    }
    landmarkUnreadable_ = true;
    qWarning("Eye landmarks unavailable: cannot read %s; install libdlib-data", landmarkModelPath_.c_str());
    return nullptr;
}

void PhotoVision::releaseLandmarkModel() const {
    std::shared_ptr<const LandmarkModel> released;
    std::lock_guard lock(landmarkMutex_);
    released.swap(landmarkModel_);
    // Freed once the lock is let go, unless an observation still holds it.
}

bool PhotoVision::holdsLandmarkModel() const {
    std::lock_guard lock(landmarkMutex_);
    return landmarkModel_ != nullptr;
}

std::optional<PhotoObservations> PhotoVision::observe(const std::filesystem::path& path) const {
    if (!isRegularFile(path)) return std::nullopt;
    serialOpenCvUnderThreadSanitizer();
    const StoredHeader header = readHeader(path);

    cv::Mat stored;
    try {
        stored = cv::imread(path.string(), decodeFlags(header));
    } catch (...) {
        return std::nullopt;
    }
    if (stored.empty()) return std::nullopt;

    PhotoObservations out;
    cv::Mat grey;
    try {
        cv::cvtColor(stored, grey, cv::COLOR_BGR2GRAY);
        stored.release();  // the colour picture is not needed past this point
        cv::Mat small;
        cv::resize(grey, small, cv::Size(kGreySidePx, kGreySidePx), 0, 0, cv::INTER_LINEAR);
        for (int y = 0; y < kGreySidePx; ++y)
            std::memcpy(out.grey.data() + y * kGreySidePx, small.ptr<std::uint8_t>(y), kGreySidePx);
    } catch (...) {
        return out;  // no grey picture: nothing to detect on either, and the rendition stays black
    }

    const int orientation = isTurning(header.orientation) ? header.orientation : 1;
    try {
        const cv::Mat working = upright(fitWithin(grey, kFaceSearchMaxSidePx), orientation);
        grey.release();

        const dlib::cv_image<unsigned char> image(working);
        std::vector<dlib::rect_detection> detections;
        threadFaceDetector()(image, detections);
        const dlib::rectangle bounds = dlib::get_rect(image);
        for (const dlib::rect_detection& d : detections) {
            const dlib::rectangle face = d.rect.intersect(bounds);
            if (face.is_empty()) continue;
            FaceObservation f;
            f.box = uprightToStored(unitBox(double(face.left()), double(face.top()), double(face.width()),
                                            double(face.height()), working.size()),
                                    orientation);
            f.confidence = 1.0 / (1.0 + std::exp(-d.detection_confidence));
            if (const auto model = landmarkModel()) {
                const dlib::full_object_detection shape = model->predictor(image, d.rect);
                if (shape.num_parts() == 68) {
                    f.leftEye = eyeOutline(shape, kLeftEyeFirstPoint, face);
                    f.rightEye = eyeOutline(shape, kRightEyeFirstPoint, face);
                }
            }
            out.faces.push_back(std::move(f));
        }
        out.subjects = findSubjects(working, orientation);
    } catch (...) {
        out.faces.clear();
        out.subjects.clear();
    }
    return out;
}

imaging::RectD uprightToStored(const imaging::RectD& box, int orientation) {
    if (!isTurning(orientation)) return box;
    // Work with a top-left origin, where the tags are defined: (u, v) in the upright picture
    // comes from the stored point below.
    auto stored = [orientation](double u, double v) -> imaging::PointD {
        switch (orientation) {
            case 2: return {1.0 - u, v};
            case 3: return {1.0 - u, 1.0 - v};
            case 4: return {u, 1.0 - v};
            case 5: return {v, u};
            case 6: return {v, 1.0 - u};
            case 7: return {1.0 - v, 1.0 - u};
            default: return {1.0 - v, u};  // 8
        }
    };
    const double top = 1.0 - box.maxY();
    const imaging::PointD a = stored(box.minX(), top);
    const imaging::PointD b = stored(box.maxX(), top + box.height);
    const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);  // still from the top
    return {x0, 1.0 - y1, x1 - x0, y1 - y0};
}

int readOrientation(const std::filesystem::path& path) {
    if (!isRegularFile(path)) return 1;
    return readHeader(path).orientation;
}

}  // namespace corvinelle::platform::vision

#pragma GCC diagnostic pop

#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/platform/imaging/Geometry.h"

// Faces with eye outlines, salient subjects and a small grey rendition of one photo, read from
// its file: dlib's HOG face detector and 68-point shape predictor, OpenCV's spectral-residual
// saliency, exiv2 for the orientation tag and pixel size. Callers never see dlib, OpenCV or
// exiv2 types.
//
// Boxes are unit fractions of the photo's stored pixel grid (the orientation tag not applied),
// in the project's y-up space: origin at the lower-left corner. The detectors themselves look
// at the photo turned upright, because the face detector finds only upright faces; their boxes
// are mapped back to the stored grid.
//
// Threads: observe() may run on any number of threads at once. Each thread keeps its own copy
// of the face detector (searching mutates it); the landmark model is read on first use and then
// shared by every thread until releaseLandmarkModel(). Observations running then keep the model
// they hold.
namespace corvinelle::platform::vision {

inline constexpr const char* kDefaultLandmarkModelPath =
    "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// Longest side of the grey copy the face detector searches; larger photos are shrunk to it.
inline constexpr int kFaceSearchMaxSidePx = 2048;
// Longest side of the copy the saliency map is made from.
inline constexpr int kSaliencyMaxSidePx = 256;
// Side of the grey rendition handed back for the sharpness estimate.
inline constexpr int kGreySidePx = 64;

struct FaceObservation {
    imaging::RectD box;        // stored grid, unit fractions, lower-left origin
    double confidence = 0.0;   // 0...1, a logistic of the detector's score
    // Eye outlines (six points each) as fractions of the face box in the upright face's own
    // frame, y up, so their vertical span is the eye's opening. Absent when the landmark model
    // could not be read. `leftEye` is the eye on the left of the upright picture.
    std::optional<std::vector<imaging::PointD>> leftEye;
    std::optional<std::vector<imaging::PointD>> rightEye;
};

struct SubjectObservation {
    imaging::RectD box;       // stored grid, unit fractions, lower-left origin
    double confidence = 0.0;  // the region's mean normalised saliency, 0...1
};

struct PhotoObservations {
    std::vector<FaceObservation> faces;        // in the detector's order
    std::vector<SubjectObservation> subjects;  // largest first, at most three
    // The stored grid squeezed to 64 by 64 grey pixels, rows from the top.
    std::array<std::uint8_t, kGreySidePx * kGreySidePx> grey{};
};

class PhotoVision {
public:
    // `landmarkModelPath` is read on the first observe() that finds a face. When it cannot be
    // read, faces come without eye outlines and one warning naming the path is logged.
    explicit PhotoVision(std::filesystem::path landmarkModelPath = kDefaultLandmarkModelPath);
    ~PhotoVision();
    PhotoVision(const PhotoVision&) = delete;
    PhotoVision& operator=(const PhotoVision&) = delete;

    // The process's instance on the default model path.
    static const PhotoVision& shared();

    // None when the path is not a regular file (pipes and devices are refused unopened) or holds
    // no still image OpenCV can decode. The file is decoded once, at half or quarter size when
    // its longer side reaches 4096 or 8192 pixels. A failure inside a detector leaves both
    // lists empty and still gives the grey rendition.
    std::optional<PhotoObservations> observe(const std::filesystem::path& path) const;

    const std::filesystem::path& landmarkModelPath() const { return landmarkModelPath_; }

    // Lets the landmark model go: about 100 MB that only face analysis needs, so a batch of
    // analyses lets go of it when it ends, before an export or a preview wants the memory. The
    // next observe() that finds a face reads it again. A file that could not be read is not
    // tried again (nor warned about).
    void releaseLandmarkModel() const;
    bool holdsLandmarkModel() const;

private:
    struct LandmarkModel;
    // Null when the file could not be read.
    std::shared_ptr<const LandmarkModel> landmarkModel() const;

    std::filesystem::path landmarkModelPath_;
    mutable std::mutex landmarkMutex_;  // held while the model is read: other threads wait for it
    // -- guarded by landmarkMutex_
    mutable std::shared_ptr<const LandmarkModel> landmarkModel_;
    mutable bool landmarkUnreadable_ = false;
};

// The box in the stored grid of a box found in the upright picture, for an orientation tag.
// Tags other than 2...8 (1, 0, 9 and beyond) leave the box as it is. Both boxes are unit
// fractions with a lower-left origin.
imaging::RectD uprightToStored(const imaging::RectD& uprightBox, int orientation);

// The orientation tag's rule: Exif.Image.Orientation stored as an unsigned 8-, 16- or 32-bit
// integer with at least one component gives its first component, unchecked; anything else 1.
// A file exiv2 cannot read gives 1.
int readOrientation(const std::filesystem::path& path);

}  // namespace corvinelle::platform::vision

#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>

// A sequential decode cursor over the video track of one file (the track the probe counts as a
// movie: never cover art, never a still). It answers the frame on screen at a time, upright and
// scaled down to fit a square, as a QImage in Format_ARGB32_Premultiplied.
//
// Requests in increasing time decode forward from where the cursor stands and convert only the
// frame they return; the reader seeks only to go back, or to jump over a key frame that lies
// between the cursor and the requested time, so an exact frame never costs a decode from the
// last key frame.
//
// Threads: one thread at a time per reader (the caller locks); separate readers are independent.
// The process-wide counters of totalStats() are atomic.
namespace corvinelle::platform::media {

class VideoFrameReader {
public:
    struct Stats {
        std::int64_t framesDecoded = 0;    // frames out of the decoder
        std::int64_t framesConverted = 0;  // frames scaled and turned into a QImage
        std::int64_t seeks = 0;            // demuxer seeks, retries included
        std::int64_t openReaders = 0;      // totalStats() only: readers alive now
    };

    // Opens the file and its video decoder. Throws MediaError when the path is not a regular
    // file, FFmpeg cannot read it, or it holds no moving picture. Blocks on the file.
    explicit VideoFrameReader(const std::filesystem::path& path);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The frame whose display interval holds timeSecs (seconds from the start of the file): the
    // last frame that starts at or before it, within 1 µs. Before the first frame: the first;
    // at or after the last frame's start: the last. Upright (display matrix applied, the pixel
    // aspect ratio honoured) and scaled down only, keeping the aspect, to fit
    // maxDimension × maxDimension, at least 1 × 1. Asking the same frame at the same size again
    // returns the same image. Throws MediaError when the file yields no frame at all or the
    // decoder fails; a file that ends early (cut off) ends at its last readable frame. A reader
    // that has thrown may go on answering, but callers are free to drop it and open another.
    QImage frameAt(double timeSecs, int maxDimension);

    Stats stats() const;
    static Stats totalStats();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvinelle::platform::media

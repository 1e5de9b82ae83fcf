#pragma once

#include "app/bridge/RenderPlanDTO.h"
#include "app/export/FrameSource.h"
#include "app/platform/async/CancelToken.h"
#include "app/platform/media/H264FileWriter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// The frame routine of the movie writer: frames composed on every core and encoded in order.
//
// The calling thread (the writer thread) hands out frame i to N workers only while
// i < next + 2N, where `next` is the frame it writes next; it fetches each frame's video frames
// itself, in frame order, before handing the frame out. A worker composes the frame, converts it
// to 4:2:0 into the frame's reorder slot (one of 2N) and frees the canvas. The writer passes
// frame `next` to the sink at pts `next` (nothing when the frame could not be composed), then
// reports (next + 1) / n.
//
// Threads: run() blocks its caller, which is the writer thread; the sink and progress are called
// there. The workers run on a private QThreadPool of N threads. Slots, the dispatch queue and
// the first error are guarded by one mutex; a slot's picture belongs to the worker that composes
// it until it is marked done, then to the writer until it is written.
namespace corvinelle::movie {

// When each output frame is shown and what it shows.
struct FrameTiming {
    int timescale = 30;         // output frame i is at pts i in 1/timescale s
    std::vector<double> times;  // the content time of each output frame
};

// The plan's timing: its rate when above 0 (else 30), rounded half away from zero to the
// timescale; its frame times when given, else 0, 1/rate, 2/rate, ... up to its duration, the
// step from the unrounded rate. Throws corvinelle::Error "unsupported frame rate" for a rate
// rounding to 0 or infinite and for more than 2^31 - 1 frames.
FrameTiming frameTiming(const bridge::RenderPlanDTO& plan);

struct FramePipelineOptions {
    int workers = 0;  // 0: QThread::idealThreadCount(), which honours the CPU affinity
    std::function<void(double)> progress;  // may be empty
    async::CancelToken cancel = async::CancelToken::none();
    // Fetches a video frame; the shared sampler's exact frames by default.
    std::function<std::optional<QImage>(const VideoFrameRequest&)> fetchVideoFrame;
    // Called by writeVideo() before each frame goes to the encoder; what it throws fails the
    // run as an encoder failure would (tests use it). May be empty.
    std::function<void(std::int64_t pts)> beforeEncode;
};

using FrameSink = std::function<void(const platform::media::Yuv420Frame&, std::int64_t pts)>;

// Composes every frame of `times` through `source` and passes them to `sink` in order. A worker's
// exception, a sink's exception or the cancel token stops the hand-out; frames in flight are
// finished, then the exception (async::Cancelled for the token) is rethrown.
void runFramePipeline(const FrameSource& source, const std::vector<double>& times, const FrameSink& sink,
                      const FramePipelineOptions& options = {});

// The silent movie of a plan: its frames from `source`, H.264 at the plan's size and the rounded
// rate, written to `path`, its last frame lasting until the plan's duration. Throws as frameTiming() and runFramePipeline() do, and
// platform::media::MediaError when the writer fails; the file is then left as far as it got.
void writeVideo(const bridge::RenderPlanDTO& plan, const FrameSource& source, const std::filesystem::path& path,
                const platform::media::H264Settings& settings = {}, const FramePipelineOptions& options = {});

}  // namespace corvinelle::movie

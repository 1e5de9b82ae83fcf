#pragma once

#include "app/bridge/RenderPlanDTO.h"
#include "app/export/ExportImages.h"
#include "app/export/ExportLooks.h"
#include "app/export/FrameSource.h"
#include "app/export/VideoAudioSegment.h"
#include "app/platform/async/CancelToken.h"
#include "app/platform/media/H264FileWriter.h"

#include <QFuture>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The movie export: a render plan becomes an H.264 MP4 at the chosen path, its picture composed on
// every core, its music ducked under the videos' own sound, faded out at the end and joined with
// that sound. The destination changes only when the movie is complete: a failure or a cancel
// leaves the old file as it was.
//
// Temporary files go to the temporary folder (QDir::tempPath(), which honours TMPDIR) as
// "corvinelle-<UUID>.mp4" (the silent picture) and "corvinelle-<UUID>.wav" (the music), and are
// removed when the export ends, the sound file first, whatever happened.
//
// Threads: exportMovie() may be called from any thread and returns at once; the export runs on a
// thread of its own (never the shared pool, which it would fill for minutes), and its frames on a
// private pool. `progress` is called on the export's thread.
namespace corvinelle::movie {

struct ExportJob {
    bridge::RenderPlanDTO plan;
    std::filesystem::path output;
    std::vector<float> pcm;  // the mixed music, mono, sample 0 at time 0; may be empty
    std::uint32_t sampleRate = 48000;
    std::vector<VideoAudioSegment> segments;
    ExportLooks looks;
    std::string titleText;
    bool titleRTL = false;
    platform::media::H264Settings h264;
    std::function<void(double)> progress;  // the share of the picture written; may be empty

    // Makes the frames of the plan from its images and looks; empty: the frame compositor.
    // The images outlive every call of the returned source.
    std::function<FrameSource(const bridge::RenderPlanDTO&, ExportImages&, const ExportLooks&)> frames;
    // Before each frame goes to the encoder; what it throws fails the export as an encoder
    // failure would (tests use it). May be empty.
    std::function<void(std::int64_t pts)> beforeEncode;
    int workers = 0;  // 0: one per core the process may use
};

// Runs the export on the calling thread. Throws corvinelle::Error with the failure's text, or
// async::Cancelled once `cancel` is set (checked between frames, steps and mux packets).
// The sound is written out before the picture and its samples are let go, so a long movie's
// music is not held beside the frames being made.
void runExport(ExportJob job, const async::CancelToken& cancel);

// Runs the export on a new thread; the future finishes when it has, with its failure if any.
QFuture<void> exportMovie(ExportJob job, async::CancelToken cancel);

}  // namespace corvinelle::movie

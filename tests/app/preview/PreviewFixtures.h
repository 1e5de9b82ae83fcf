/*
 * Makes the stills, the movie and the clip lists that the preview tests run on. Media is written
 * into a directory of the test process and reused when the file already exists, so repeated calls
 * are cheap. `rangesOf` turns short specs into a timeline and lets the app's own timeline maths
 * place the clips, so tests get real overlaps. `settle` comes last in a test, once the view has
 * been given its ranges.
 */
#pragma once

#include "app/bridge/TimelineDTO.h"
#include "app/motion/ClipRange.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/media/H264FileWriter.h"
#include "app/preview/LayerPreviewView.h"
#include "tests/app/support/ViewTesting.h"

#include <QColor>
#include <QImage>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

// Media and clip lists for the preview's tests, generated per process.
namespace corvinelle::preview::testing {

// The process id in the name keeps test processes running side by side from writing over each
// other's files. Within one process the same name gives the same directory again.
inline std::filesystem::path scratchDir(const std::string& name) {
    const auto dir =
        std::filesystem::path(CORVINELLE_TEST_TMP) / ("preview-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// A solid-colour JPEG, written once.
inline std::string solidStill(const std::filesystem::path& dir, const std::string& name, QColor colour,
                              int width = 4000, int height = 3000) {
    const auto path = dir / (name + ".jpg");
    // An existing file is returned whatever colour or size is asked for, so within a directory a
    // name must stand for one picture.
    if (!std::filesystem::exists(path)) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path.string()), "JPEG", 90);
    }
    return path.string();
}

// Three seconds at 24 frames a second: red, then green, then blue, one second each.
inline std::string colourSecondsClip(const std::filesystem::path& dir) {
    const auto path = dir / "rgb.mp4";
    if (std::filesystem::exists(path)) return path.string();
    platform::media::H264FileWriter writer;
    writer.open(path, 160, 90, 24);
    platform::media::BgraToYuv420 convert;
    platform::media::Yuv420Frame frame;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int k = 0; k < 72; ++k) {
        QImage canvas(160, 90, QImage::Format_ARGB32_Premultiplied);
        // Frames 0 to 23 are red, 24 to 47 green and 48 to 71 blue, so a time of 1.3 s falls on
        // green.
        canvas.fill(colours[k / 24]);
        convert.convert(canvas, frame);
        writer.write(frame, k);
    }
    writer.finish();
    return path.string();
}

// Tests fill this with designated initialisers, which must follow the order of declaration: moving
// a field breaks callers that name several.
struct ClipSpec {
    std::string path;
    double durationSecs = 4.0;
    double transitionSecs = 1.0;
    std::optional<std::vector<double>> focus = std::vector<double>{0.5, 0.5};
    double trimIn = 0.0;
    std::string transition = "crossfade_depth";
};

// Clip ids c0, c1, ... laid out as the timeline lays them.
inline std::vector<motion::ClipRange> rangesOf(const std::vector<ClipSpec>& specs) {
    bridge::TimelineDTO timeline;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        bridge::ClipDTO clip;
        clip.id = "c" + std::to_string(i);
        clip.asset_path = specs[i].path;
        clip.duration_secs = specs[i].durationSecs;
        clip.transition = specs[i].transition;
        // The first clip has nothing before it to overlap. For later ones the transition reaches
        // back into the clip before: two 5 s clips with a 2 s transition overlap from 3 to 5 s.
        clip.transition_secs = i == 0 ? 0.0 : specs[i].transitionSecs;
        clip.focus_center = specs[i].focus;
        clip.trim_in_secs = specs[i].trimIn;
        timeline.clips.push_back(clip);
    }
    return motion::TimelineMath::ranges(timeline);
}

// Lets the view's loads end, so that none outlives the test.
inline bool settle(LayerPreviewView& view) {
    // The result tells whether the loader became idle, so callers assert it.
    return testsupport::waitUntil([&] { return view.loader().idle(); });
}

}  // namespace corvinelle::preview::testing

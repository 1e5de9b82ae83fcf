#pragma once

#include "app/export/VideoAudioSegment.h"
#include "app/platform/media/MovieMuxer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The last steps of a movie export: the finished music as a WAVE file; the movie's sound, that
// music and each video clip's own sound mixed and encoded; and the mux that joins the silent
// movie and the sound into the destination.
//
// Threads: no shared state; call off the main thread (each step blocks on files).
namespace corvinelle::movie::Soundtrack {

// Segment times are placed on a grid of 1/600 s, as movie editors count them.
inline constexpr int kTicksPerSec = 600;

// Where one segment's sound lands, in ticks of 1/600 s.
struct SegmentPlacement {
    std::int64_t in = 0;        // start in the file
    std::int64_t at = 0;        // start in the movie
    std::int64_t inserted = 0;  // length
    std::int64_t fadeIn = 0;    // 0: full volume from the start
    std::int64_t fadeOut = 0;   // 0: full volume to the end

    static double secs(std::int64_t ticks) { return static_cast<double>(ticks) / kTicksPerSec; }
    bool operator==(const SegmentPlacement&) const = default;
};

// The mono samples as a float WAVE file at `sampleRate`, through a temporary beside `path`.
// Throws corvinelle::Error "soundtrack too long" past what one file holds, and with the
// writer's text when writing fails.
void writeWAV(std::span<const float> samples, int sampleRate, const std::filesystem::path& path);

// Where a segment plays in a movie of `movieSecs`, its file lasting `fileSecs`; none when less
// than 0.01 s of it is left in the file or in the movie. Negative times count as 0, a duration
// under 0.001 s as 0.001 s; each fade is at most 0.49 of the placed length. A NaN time or file
// length places nothing; infinite ones are cut like any long one.
std::optional<SegmentPlacement> placeSegment(const VideoAudioSegment& segment, double fileSecs, double movieSecs);

// The volume of a placed segment `secs` after its start: a straight rise over the fade-in and
// fall over the fade-out, 1 between.
double segmentGain(const SegmentPlacement& placement, double secs);

// The sound of a movie `movieSecs` long: the music (from 0, cut at that end) and each segment's
// sound mixed into one track and encoded; empty when there is no sound. A segment file that
// cannot be opened fails the whole call; one without sound is left out. Throws
// corvinelle::Error with the failure's text, or platform::media::Cancelled once `cancelled`
// answers true.
platform::media::EncodedSound encodedSound(const std::optional<std::filesystem::path>& music,
                                           const std::vector<VideoAudioSegment>& segments, double movieSecs,
                                           const std::function<bool()>& cancelled = {});

// Writes the movie at `output`: the picture of `video` copied, with `sound` when it is not
// empty. `output` changes only when the movie is complete; a failure or a cancel leaves it as it
// was and nothing beside it. Throws as encodedSound() does.
void mux(const std::filesystem::path& video, const platform::media::EncodedSound& sound,
         const std::filesystem::path& output, const std::function<bool()>& cancelled = {});

// Both steps at once, the sound as long as the movie in `video`.
void mux(const std::filesystem::path& video, const std::optional<std::filesystem::path>& music,
         const std::vector<VideoAudioSegment>& segments, const std::filesystem::path& output,
         const std::function<bool()>& cancelled = {});

}  // namespace corvinelle::movie::Soundtrack

#include "app/export/Soundtrack.h"

#include "app/bridge/CorvinelleError.h"
#include "app/export/AtomicOutputFile.h"
#include "app/platform/media/AudioReader.h"
#include "app/platform/media/MediaError.h"
#include "app/platform/media/MediaProbe.h"
#include "app/platform/media/MovieMuxer.h"
#include "app/platform/media/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace corvinelle::movie::Soundtrack {
namespace {

namespace fs = std::filesystem;
namespace media = platform::media;

// The rate of the mix when there is no music to take it from.
constexpr int kDefaultRateHz = 48000;
// A segment with this little left of its file or of the movie adds nothing.
constexpr std::int64_t kMinLeftTicks = kTicksPerSec / 100;  // 0.01 s
constexpr double kMinDurationSecs = 0.001;
constexpr double kMinFadeSecs = 0.001;
// Fades never meet in the middle: each takes at most this share of the segment.
constexpr double kMaxFadeShare = 0.49;
// Times are clamped to about 30 years before they become ticks, so that no conversion from
// double to integer can overflow.
constexpr double kFarthestSecs = 1e9;

std::int64_t ticks(double secs) {
    return std::llround(std::clamp(secs, -kFarthestSecs, kFarthestSecs) * kTicksPerSec);
}

// Adds one segment's sound into `mix` at its place, through its volume ramps.
void addSegment(media::AudioReader& reader, const SegmentPlacement& place, int rate, std::vector<float>& mix) {
    const auto first = static_cast<std::int64_t>(std::llround(SegmentPlacement::secs(place.at) * rate));
    const std::int64_t end = std::min<std::int64_t>(
        static_cast<std::int64_t>(mix.size()), first + std::llround(SegmentPlacement::secs(place.inserted) * rate));
    std::int64_t at = first;
    reader.readMono(
        rate,
        [&](std::span<const float> samples) {
            for (const float sample : samples) {
                if (at >= end) return;
                const double gain = segmentGain(place, static_cast<double>(at - first) / rate);
                mix[static_cast<std::size_t>(at)] += static_cast<float>(sample * gain);
                ++at;
            }
        },
        SegmentPlacement::secs(place.in), SegmentPlacement::secs(place.inserted));
}

}  // namespace

void writeWAV(std::span<const float> samples, int sampleRate, const fs::path& path) {
    if (samples.size() > media::WavWriter::kMaxSamples) throw Error::core("soundtrack too long");
    try {
        media::WavWriter writer(path, sampleRate);
        writer.append(samples);
        writer.finish();
    } catch (const media::MediaError& e) {
        throw Error::core(e.what());
    }
}

std::optional<SegmentPlacement> placeSegment(const VideoAudioSegment& segment, double fileSecs, double movieSecs) {
    if (std::isnan(segment.timelineStart) || std::isnan(segment.mediaIn) || std::isnan(segment.duration) ||
        std::isnan(fileSecs) || std::isnan(movieSecs))
        return std::nullopt;
    SegmentPlacement place;
    place.in = ticks(std::max(0.0, segment.mediaIn));
    const std::int64_t length = ticks(std::max(kMinDurationSecs, segment.duration));
    const std::int64_t available = ticks(fileSecs) - place.in;
    if (available <= kMinLeftTicks) return std::nullopt;
    place.at = ticks(std::max(0.0, segment.timelineStart));
    const std::int64_t room = ticks(movieSecs) - place.at;
    if (room <= kMinLeftTicks) return std::nullopt;
    place.inserted = std::min({length, available, room});

    const double fadeIn = std::isnan(segment.fadeInSecs) ? 0.0 : segment.fadeInSecs;
    const double fadeOut = std::isnan(segment.fadeOutSecs) ? 0.0 : segment.fadeOutSecs;
    const double longest = std::max(SegmentPlacement::secs(place.inserted), kMinDurationSecs) * kMaxFadeShare;
    if (fadeIn > kMinFadeSecs) place.fadeIn = ticks(std::min(fadeIn, longest));
    if (fadeOut > kMinFadeSecs) place.fadeOut = ticks(std::min(fadeOut, longest));
    return place;
}

double segmentGain(const SegmentPlacement& place, double secs) {
    double gain = 1.0;
    if (place.fadeIn > 0) gain = std::min(gain, secs / SegmentPlacement::secs(place.fadeIn));
    if (place.fadeOut > 0)
        gain = std::min(gain, (SegmentPlacement::secs(place.inserted) - secs) / SegmentPlacement::secs(place.fadeOut));
    return std::clamp(gain, 0.0, 1.0);
}

media::EncodedSound encodedSound(const std::optional<fs::path>& music, const std::vector<VideoAudioSegment>& segments,
                                 double movieSecs, const std::function<bool()>& cancelled) {
    try {
        std::unique_ptr<media::AudioReader> musicReader;
        int rate = kDefaultRateHz;
        if (music) {
            musicReader = std::make_unique<media::AudioReader>(*music);
            if (!musicReader->hasAudio()) musicReader.reset();  // a movie without music, not a failure
            else if (musicReader->sampleRate() > 0) rate = musicReader->sampleRate();
        }
        const double wanted = std::ceil(std::max(movieSecs, 0.0) * rate);
        if (!(wanted <= static_cast<double>(media::WavWriter::kMaxSamples))) throw Error::core("soundtrack too long");
        std::vector<float> mix(static_cast<std::size_t>(wanted), 0.0f);

        if (musicReader) {
            std::size_t at = 0;
            musicReader->readMono(
                rate,
                [&](std::span<const float> samples) {
                    const std::size_t take = std::min(samples.size(), mix.size() - at);
                    std::copy_n(samples.begin(), take, mix.begin() + static_cast<std::ptrdiff_t>(at));
                    at += take;
                },
                0.0, movieSecs);
        }

        bool placed = false;
        for (const VideoAudioSegment& segment : segments) {
            media::AudioReader reader(segment.path);
            if (!reader.hasAudio()) continue;
            const auto info = media::probe(segment.path, media::Depth::Streams);
            const auto place = placeSegment(segment, info ? info->durationSecs : 0.0, movieSecs);
            if (!place) continue;
            placed = true;
            addSegment(reader, *place, rate, mix);
        }

        if (!musicReader && !placed) return {};
        return media::EncodedSound::encode(mix, rate, cancelled);
    } catch (const media::MediaError& e) {
        throw Error::core(e.what());
    }
}

namespace {

void muxInto(AtomicOutputFile& file, const fs::path& video, const media::EncodedSound& sound, const fs::path& output,
             const std::function<bool()>& cancelled) {
    try {
        media::mux({video, file.path(), &sound, cancelled, output});
        file.commit();
    } catch (const media::MediaError& e) {
        throw Error::core(e.what());
    }
}

}  // namespace

void mux(const fs::path& video, const media::EncodedSound& sound, const fs::path& output,
         const std::function<bool()>& cancelled) {
    AtomicOutputFile file(output);
    muxInto(file, video, sound, output, cancelled);
}

void mux(const fs::path& video, const std::optional<fs::path>& music, const std::vector<VideoAudioSegment>& segments,
         const fs::path& output, const std::function<bool()>& cancelled) {
    AtomicOutputFile file(output);  // first: a folder that refuses the movie fails before the work
    double movieSecs = 0.0;
    try {
        movieSecs = media::movieDurationSecs(video);
    } catch (const media::MediaError& e) {
        throw Error::core(e.what());
    }
    muxInto(file, video, encodedSound(music, segments, movieSecs, cancelled), output, cancelled);
}

}  // namespace corvinelle::movie::Soundtrack

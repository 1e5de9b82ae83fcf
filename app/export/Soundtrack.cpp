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

// Samples of silence handed to the encoder per step after the music ends.
constexpr std::size_t kSilenceStep = 48000;

// One segment's sound at its place in the movie (from sample `first` on), through its volume
// ramps.
struct PlacedSound {
    std::int64_t first = 0;
    std::vector<float> samples;
};

PlacedSound placedSound(media::AudioReader& reader, const SegmentPlacement& place, int rate, std::int64_t movieSamples) {
    PlacedSound sound;
    sound.first = std::llround(SegmentPlacement::secs(place.at) * rate);
    const std::int64_t end =
        std::min<std::int64_t>(movieSamples, sound.first + std::llround(SegmentPlacement::secs(place.inserted) * rate));
    if (end > sound.first) sound.samples.reserve(static_cast<std::size_t>(end - sound.first));
    std::int64_t at = sound.first;
    reader.readMono(
        rate,
        [&](std::span<const float> samples) {
            for (const float sample : samples) {
                if (at >= end) return;
                const double gain = segmentGain(place, static_cast<double>(at - sound.first) / rate);
                sound.samples.push_back(static_cast<float>(sample * gain));
                ++at;
            }
        },
        SegmentPlacement::secs(place.in), SegmentPlacement::secs(place.inserted));
    return sound;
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
        const auto total = static_cast<std::int64_t>(wanted);

        std::vector<PlacedSound> placed;
        for (const VideoAudioSegment& segment : segments) {
            media::AudioReader reader(segment.path);
            if (!reader.hasAudio()) continue;
            const auto info = media::probe(segment.path, media::Depth::Streams);
            const auto place = placeSegment(segment, info ? info->durationSecs : 0.0, movieSecs);
            if (place) placed.push_back(placedSound(reader, *place, rate, total));
        }
        if (!musicReader && placed.empty()) return {};

        // The mix goes to the encoder as the music is read, a piece at a time: a long movie's
        // soundtrack is never held whole.
        media::SoundEncoder encoder(rate, cancelled);
        std::int64_t at = 0;
        std::vector<float> mix;
        const auto emit = [&](std::span<const float> music, std::size_t n) {
            mix.assign(music.begin(), music.end());
            mix.resize(n, 0.0f);
            for (const PlacedSound& p : placed) {
                const std::int64_t from = std::max(at, p.first);
                const std::int64_t to =
                    std::min(at + static_cast<std::int64_t>(n), p.first + static_cast<std::int64_t>(p.samples.size()));
                for (std::int64_t i = from; i < to; ++i)
                    mix[static_cast<std::size_t>(i - at)] += p.samples[static_cast<std::size_t>(i - p.first)];
            }
            encoder.append(mix);
            at += static_cast<std::int64_t>(n);
        };
        if (musicReader)
            musicReader->readMono(
                rate,
                [&](std::span<const float> samples) {
                    const auto take = static_cast<std::size_t>(
                        std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), total - at));
                    if (take > 0) emit(samples.first(take), take);
                },
                0.0, movieSecs);
        while (at < total) emit({}, static_cast<std::size_t>(std::min<std::int64_t>(kSilenceStep, total - at)));
        return encoder.finish();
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

// The FFmpeg-backed probe on one file, at both depths, and the movie test over its answer.

#include <cstddef>
#include <cstdint>

#include "app/platform/media/MediaProbe.h"
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/MediaFile.h"
#include "fuzz/support/QuietFfmpeg.h"

namespace media = corvinelle::platform::media;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::quietFfmpeg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzzing::writeMediaFile(data, size);
    for (const media::Depth depth : {media::Depth::Streams, media::Depth::Full}) {
        const auto info = media::probe(path, depth);
        // Refused at the first depth means refused at both: the file did not open, or listed no
        // stream even after packets were read, which the full probe reads the same way.
        if (!info) break;
        FUZZ_CHECK(info->durationSecs >= 0.0);
        for (const media::StreamInfo& s : info->streams) {
            FUZZ_CHECK(s.rotationDegrees % 90 == 0 && s.rotationDegrees >= 0 && s.rotationDegrees < 360);
            FUZZ_CHECK(s.displayWidth >= 0 && s.displayHeight >= 0);
        }
        media::hasVideoTrack(*info);
    }
    return 0;
}

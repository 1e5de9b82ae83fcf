#pragma once

#include <stdexcept>
#include <string>

namespace corvinelle::platform::media {

// A media file that cannot be opened or decoded. The text names the step and, for an FFmpeg
// failure, carries av_strerror's text ("open: No such file or directory").
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A long media operation stopped because its caller asked it to. Not a MediaError: nothing failed.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

// Throws MediaError "<what>: <av_strerror text>" when rc is an FFmpeg error; returns rc otherwise.
int checkAv(int rc, const char* what);

}  // namespace corvinelle::platform::media

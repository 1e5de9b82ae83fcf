/*
 * Turns FFmpeg's negative status codes into exceptions.
 */
#include "app/platform/media/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace corvinelle::platform::media {

int checkAv(int rc, const char* what) {
    if (rc >= 0) return rc;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The result can be ignored: an unknown code still gets a generic text.
    av_strerror(rc, text, sizeof text);
    throw MediaError(std::string(what) + ": " + text);
}

}  // namespace corvinelle::platform::media

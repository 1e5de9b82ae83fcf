/*
 * Silences FFmpeg's logging for the whole process, through both the level and the callback.
 */
#include "fuzz/support/QuietFfmpeg.h"

#include <cstdarg>

extern "C" {
#include <libavutil/log.h>
}

namespace fuzzing {

namespace {
void discard(void*, int, const char*, std::va_list) {}
}  // namespace

void quietFfmpeg() {
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(discard);
}

}  // namespace fuzzing

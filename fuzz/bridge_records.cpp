// The application's decoders of the engine's timeline and render plan on the same text. Every
// failure must be a JsonError (the bridge's one failure type for a text that does not decode).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/bridge/JsonRead.h"
#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"
#include "fuzz/support/FuzzCheck.h"

using namespace corvinelle::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const TimelineDTO timeline = decodeTimeline(text);
        for (const ClipDTO& clip : timeline.clips) {
            focusCenterPoint(clip);
            clip.durationLabel();
        }
    } catch (const JsonError& e) {
        FUZZ_CHECK(*e.what() != '\0');
    }
    try {
        decodeRenderPlan(text);
    } catch (const JsonError& e) {
        FUZZ_CHECK(*e.what() != '\0');
    }
    return 0;
}

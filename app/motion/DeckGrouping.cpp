#include "app/motion/DeckGrouping.h"

namespace corvinelle::motion::deck {

namespace {
constexpr std::int64_t kMinStackCount = 3;
}  // namespace

bool isDeckClip(const bridge::ClipDTO& clip) {
    return clip.deckStackCount >= kMinStackCount && clip.transition == transitionKind;
}

}  // namespace corvinelle::motion::deck

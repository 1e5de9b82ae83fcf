#include "app/motion/DeckTiming.h"

#include <algorithm>

#include "app/motion/Clamp.h"

namespace corvinelle::motion::deck {

namespace {
constexpr std::int64_t minStack = 3;
constexpr std::int64_t maxStack = 5;
constexpr double minStillSecs = 1.5;
constexpr double maxStillSecs = 20.0;
constexpr double maxShareOfStills = 0.95;
}  // namespace

double windowDuration(std::int64_t stackCount, double stillDuration) {
    const double n = static_cast<double>(clamped<std::int64_t>(stackCount, minStack, maxStack));
    const double still = clamped(stillDuration, minStillSecs, maxStillSecs);
    const double natural = enterOverlapSecs + still * (designSlotSecs / designStillSecs) * n + exitOverlapSecs;
    const double minimum = enterOverlapSecs + n * slotSecs + exitOverlapSecs;
    const double cap = maxShareOfStills * still * n;  // wins over the minimum
    return std::min(std::max(natural, minimum), cap);
}

}  // namespace corvinelle::motion::deck

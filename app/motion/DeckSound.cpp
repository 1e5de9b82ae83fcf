/*
 * Works out when a video card in the deck sounds, how loud it is and which second of its video
 * shows, and computes the drifting wash behind the deck. videoAudioWindow turns the phase budget
 * and slot clock into three times, and videoAudioVolume and videoMediaTime both start from that
 * result, so sound and picture begin together. ambience follows the same phases, and
 * applyAmbienceContribution copies its result into a pose. Nothing is stored between calls, so
 * they may come in any order.
 */
#include "app/motion/DeckSound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/motion/Clamp.h"
#include "app/motion/DeckTiming.h"
#include "app/motion/TimingCurve.h"

namespace corvinelle::motion::deck {

namespace {

constexpr double minSecs = 0.001;
constexpr double visibleOpacity = 0.001;
constexpr double minDriftPeriodSecs = 0.5;
constexpr double degrees = std::numbers::pi / 180.0;

// dx and dy are canvas units and dr is radians, all added around 0; ds is a factor around 1 that
// multiplies the wash's scale.
struct Drift {
    double dx, dy, dr, ds;
};

// Three unrelated frequencies keep the drift from visibly repeating.
Drift ambienceDrift(double t, const imaging::SizeD& canvas) {
    const double period = std::max(ambienceDriftPeriodSecs, minDriftPeriodSecs);
    // The four waves run at 1, 0.71, 0.53 and 0.47 times this angle: sideways motion repeats after
    // 5.6 s, vertical motion after about 7.9 s.
    const double c = 2.0 * std::numbers::pi * t / period;
    return {
        ambienceDriftSpan * canvas.width * std::sin(c),
        ambienceDriftSpan * 0.55 * canvas.height * std::sin(0.71 * c + 0.55),
        ambienceDriftTwistDeg * degrees * std::sin(0.53 * c + 1.1),
        1.0 + 0.012 * std::sin(0.47 * c + 0.2),
    };
}

double eio(double x) { return map(TimingCurve::easeInEaseOut, x); }

}  // namespace

// The floor keeps the result above 0 even for a default-made window, whose times are all 0.
double VideoAudioWindow::audibleDuration() const { return std::max(minSecs, audibleEnd - presentStart); }

bool Ambience::isVisible() const { return primaryOpacity > visibleOpacity || secondaryOpacity > visibleOpacity; }

std::optional<VideoAudioWindow> videoAudioWindow(std::int64_t stackIndex, double duration, std::int64_t stackCount) {
    const std::int64_t n = detail::stackOf(stackCount);
    const std::int64_t i = detail::cardOf(stackIndex, n);
    const double d = detail::secs(duration);
    const PhaseBudget budget = phaseBudget(d, n);
    const SlotClock clock = slotClock(0.0, d, n);  // beat lengths are the same in every slot

    VideoAudioWindow w;
    w.presentStart = budget.enter + static_cast<double>(i) * clock.slotLen;
    w.exitStart = w.presentStart + clock.alignDur + clock.holdDur;
    // Limited by the real duration, while phaseBudget may have planned for a longer one. With 3
    // cards in 12.78 s, enter is 1.08 s and a slot 3.5 s, so card 1 is presented at 4.58 s, exits
    // at 7.58 s and falls silent at 8.08 s, just as card 2 starts.
    w.audibleEnd = std::min(d, w.exitStart + videoAudioFadeSecs);
    // Fails for a card whose slot begins at or after the window's end: with 5 cards in 4 s, card 3
    // would start at 4.02 s.
    if (w.audibleEnd > w.presentStart + minSecs) return w;
    return std::nullopt;
}

float videoAudioVolume(std::int64_t stackIndex, double localTime, double duration, std::int64_t stackCount) {
    const auto window = videoAudioWindow(stackIndex, duration, stackCount);
    if (!window) return 0.0F;
    const double t = detail::secs(localTime);
    if (t < window->presentStart || t >= window->audibleEnd) return 0.0F;
    // Tested before the fade-in, so the fade-out decides the volume from the exit beat on. For the
    // card presented at 4.58 s, the volume is 0.5 at 4.83 s and again at 7.83 s.
    if (t >= window->exitStart) {
        return static_cast<float>(1.0 - clamped((t - window->exitStart) / videoAudioFadeSecs, 0.0, 1.0));
    }
    const double fadeInEnd = std::min(window->presentStart + videoAudioFadeSecs, window->exitStart);
    // Must precede the next test, which gives full volume at once when the fade-in has practically
    // no length.
    if (t == window->presentStart) return 0.0F;
    if (fadeInEnd <= window->presentStart + 0.000001 || t >= fadeInEnd) return 1.0F;
    return static_cast<float>(clamped((t - window->presentStart) / (fadeInEnd - window->presentStart), 0.0, 1.0));
}

double videoMediaTime(double deckLocal, double trimIn, std::int64_t stackIndex, double duration,
                      std::int64_t stackCount, std::optional<double> sourceDuration) {
    const double trim = std::max(0.0, detail::secs(trimIn));
    const double t = detail::secs(deckLocal);
    const auto window = videoAudioWindow(stackIndex, duration, stackCount);
    double media = trim;
    if (!window) {
        // Without a window there is no presentation start to count from, so the video runs from
        // the start of the deck.
        media = trim + std::max(0.0, t);
    } else if (t >= window->presentStart) {
        media = trim + (t - window->presentStart);
    }
    // Past its end the video stays at the source duration: trim 2 s plus 1 s played gives 3 s, or
    // 2.5 s for a source that long.
    if (sourceDuration && !std::isnan(*sourceDuration)) media = clamped(media, 0.0, std::max(0.0, *sourceDuration));
    return media;
}

Ambience ambience(double localTime, double duration, std::int64_t stackCount, const imaging::SizeD& canvas) {
    const std::int64_t n = detail::stackOf(stackCount);
    const double d = detail::secs(duration);
    const PhaseBudget budget = phaseBudget(d, n);
    const double t = clamped(detail::secs(localTime), 0.0, std::max(d, minSecs));
    const Drift drift = ambienceDrift(t, canvas);

    Ambience a;
    a.primaryIndex = 0;
    a.scale = ambienceScale * drift.ds;
    a.blur = ambienceBlur;
    a.tx = drift.dx;
    a.ty = drift.dy;
    a.rotZ = drift.dr;
    switch (phase(t, d, n).phase) {
    case Phase::enter: {
        // The wash fades in with the front card's flight; card 0 lands last.
        const EnterCardTiming front = detail::landingEnterTiming(0, n, enterSegments(budget.enter, n).approach);
        // With 3 cards and a 1.08 s enter phase, the front card flies from about 0.34 s to 1.08 s;
        // until then the wash stays at 0.
        double p = 0.0;
        if (t >= front.start + front.flight) {
            p = 1.0;
        } else if (t > front.start) {
            p = clamped((t - front.start) / std::max(front.flight, minSecs), 0.0, 1.0);
        }
        a.primaryOpacity = ambiencePeakOpacity * eio(p);
        break;
    }
    case Phase::cycle: a.primaryOpacity = ambiencePeakOpacity; break;
    case Phase::exit: {
        const double x = std::max(budget.exit, minSecs);
        // The time since the cycle ended, as a share of the exit phase, is eased and taken from 1,
        // so the fade starts from the cycle's peak without a jump.
        a.primaryOpacity = ambiencePeakOpacity * (1.0 - eio(clamped(t - budget.enter - budget.cycle, 0.0, x) / x));
        break;
    }
    }
    return a;
}

void applyAmbienceContribution(LayerPose& pose, std::int64_t stackIndex, double localTime, double duration,
                               std::int64_t stackCount, const imaging::SizeD& canvas) {
    const std::int64_t n = detail::stackOf(stackCount);
    const std::int64_t i = detail::cardOf(stackIndex, n);
    const Ambience a = ambience(localTime, duration, n, canvas);
    if (i == a.primaryIndex && a.primaryOpacity > visibleOpacity) {
        pose.bgScale = a.scale;
        pose.bgOpacity = std::min(1.0, a.primaryOpacity);
        pose.bgBlur = a.blur;
        pose.bgGrayscale = true;
        pose.bgTx = a.tx;
        pose.bgTy = a.ty;
        pose.bgRotZ = a.rotZ;
    } else {
        // Every background field is reset, so a pose that already held a wash does not keep parts
        // of it.
        pose.bgScale = std::nullopt;
        pose.bgOpacity = 0.0;
        pose.bgBlur = 0.0;
        pose.bgGrayscale = false;
        pose.bgTx = 0.0;
        pose.bgTy = 0.0;
        pose.bgRotZ = 0.0;
    }
}

}  // namespace corvinelle::motion::deck

#include "app/motion/DeckPoses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/motion/DeckTiming.h"

// The choreography draws deck::pose as it is, so a step between two frames shows as a pop in
// the preview and the movie. These tests scan every card's pose in fine steps and hold the steps
// to the few boundaries where the choreography switches drift by design.
namespace corvinelle::motion::deck {
namespace {

constexpr imaging::SizeD kCanvas{1920, 1080};

struct Field {
    const char* name;
    double (*get)(const LayerPose&);
    double tolerance;  // steps up to this are invisible (a hundredth of a pixel, or the like)
    bool wash;         // a background field: only compared while both sides carry a wash
};

const Field kFields[] = {
    {"tx", [](const LayerPose& p) { return p.tx; }, 0.01, false},
    {"ty", [](const LayerPose& p) { return p.ty; }, 0.01, false},
    {"scale", [](const LayerPose& p) { return p.scale; }, 1e-5, false},
    {"rotX", [](const LayerPose& p) { return p.rotX; }, 1e-5, false},
    {"rotY", [](const LayerPose& p) { return p.rotY; }, 1e-5, false},
    {"rotZ", [](const LayerPose& p) { return p.rotZ; }, 1e-5, false},
    {"opacity", [](const LayerPose& p) { return p.opacity; }, 1e-4, false},
    {"shadow", [](const LayerPose& p) { return p.shadow; }, 1e-4, false},
    {"blur", [](const LayerPose& p) { return p.blur; }, 0.01, false},
    {"contentDim", [](const LayerPose& p) { return p.contentDim; }, 1e-4, false},
    {"bgOpacity", [](const LayerPose& p) { return p.bgOpacity; }, 0.002, false},  // 0.001 is the wash's threshold
    {"bgScale", [](const LayerPose& p) { return p.bgScale.value_or(0.0); }, 1e-5, true},
    {"bgBlur", [](const LayerPose& p) { return p.bgBlur; }, 0.01, true},
    {"bgTx", [](const LayerPose& p) { return p.bgTx; }, 0.01, true},
    {"bgTy", [](const LayerPose& p) { return p.bgTy; }, 0.01, true},
    {"bgRotZ", [](const LayerPose& p) { return p.bgRotZ; }, 1e-5, true},
};

struct Step {
    double t;  // the first instant after the step
    std::string field;
    double size;  // after minus before
};

struct Card {
    double window;
    std::int64_t index, n;
    const char* lead;
    LayerPose at(double t) const { return pose(std::min(t, window), window, index, n, kCanvas, lead); }
};

// Steps of one card's pose: a difference between two samples 2 ms apart that is much larger
// than its neighbours' is narrowed to a nanosecond by bisection and kept when it is still
// above the field's tolerance there.
std::vector<Step> stepsOf(const Card& card) {
    constexpr double dt = 0.002;
    const int count = static_cast<int>(std::ceil(card.window / dt));
    std::vector<LayerPose> poses;
    poses.reserve(count + 1);
    for (int k = 0; k <= count; ++k) poses.push_back(card.at(k * dt));

    std::vector<Step> steps;
    for (const Field& f : kFields) {
        const auto diff = [&](int k) { return std::fabs(f.get(poses[k + 1]) - f.get(poses[k])); };
        for (int k = 0; k < count; ++k) {
            if (diff(k) <= f.tolerance) continue;
            const double neighbours = std::max(k > 0 ? diff(k - 1) : 0.0, k + 1 < count ? diff(k + 1) : 0.0);
            if (diff(k) <= 3.0 * neighbours) continue;  // the local slope explains it
            double lo = k * dt;
            double hi = (k + 1) * dt;
            while (hi - lo > 1e-9) {
                const double mid = 0.5 * (lo + hi);
                const double vmid = f.get(card.at(mid));
                if (std::fabs(vmid - f.get(card.at(lo))) >= std::fabs(f.get(card.at(hi)) - vmid)) hi = mid; else lo = mid;
            }
            const LayerPose a = card.at(lo);
            const LayerPose b = card.at(hi);
            if (f.wash && !(a.bgScale && b.bgScale)) continue;
            if (std::fabs(f.get(b) - f.get(a)) > f.tolerance) steps.push_back({hi, f.name, f.get(b) - f.get(a)});
        }
    }
    return steps;
}

enum class Boundary { enterToCycle, slotStart, alignToDwell, dwellToExit, none };

const char* nameOf(Boundary b) {
    switch (b) {
    case Boundary::enterToCycle: return "enter to cycle";
    case Boundary::slotStart: return "slot start";
    case Boundary::alignToDwell: return "align to dwell";
    case Boundary::dwellToExit: return "dwell to exit";
    case Boundary::none: break;
    }
    return "no boundary";
}

Boundary boundaryAt(double t, double window, std::int64_t n) {
    const PhaseBudget budget = phaseBudget(window, n);
    const SlotClock clock = slotClock(0.0, window, n);
    const auto on = [t](double x) { return std::fabs(t - x) < 1e-8; };
    if (budget.enter > 0.0 && on(budget.enter)) return Boundary::enterToCycle;
    for (std::int64_t k = 0; k < n; ++k) {
        const double start = budget.enter + static_cast<double>(k) * clock.slotLen;
        if (k > 0 && on(start)) return Boundary::slotStart;
        if (on(start + clock.alignDur)) return Boundary::alignToDwell;
        if (on(start + clock.alignDur + clock.holdDur)) return Boundary::dwellToExit;
    }
    return Boundary::none;
}

// The steps the choreography makes by design, canvas 1920 by 1080, the largest over the
// windows scanned below. Each is a change of drift; no card changes place, opacity, blur,
// shadow or dim in a step, and the wash never steps while it shows.
// - Enter to cycle: the front card's present drift starts at amount 0.28 (ty -0.001 h, scale
//   +0.25 %, turn +0.083°); the pile cards' idle drift changes depth and amount.
// - Slot start: the newly presented card drops its idle drift (up to 5.5 s of creep) for the
//   present drift at amount 0.28; the waiting cards' idle drift moves one depth forward.
// - Align to dwell: the present drift's amount goes from 0.70 to 0.72.
// - Dwell to exit: the thrown card starts from the launch pose, the drift at slot time 4 s
//   rather than the slot's own time (the same only for slots of 4.5 s).
const struct { Boundary boundary; const char* field; double largest; } kDesignedSteps[] = {
    {Boundary::enterToCycle, "ty", 1.09},         {Boundary::enterToCycle, "scale", 0.0025},
    {Boundary::enterToCycle, "rotZ", 0.0021},     {Boundary::slotStart, "ty", 5.7},
    {Boundary::slotStart, "scale", 0.0107},       {Boundary::slotStart, "rotZ", 0.015},
    {Boundary::alignToDwell, "ty", 0.09},         {Boundary::alignToDwell, "scale", 0.00028},
    {Boundary::alignToDwell, "rotZ", 0.00014},    {Boundary::dwellToExit, "ty", 3.21},
    {Boundary::dwellToExit, "scale", 0.0147},     {Boundary::dwellToExit, "rotZ", 0.0059},
};

TEST(DeckPoseContinuity, PosesStepOnlyWhereTheDriftChangesByDesign) {
    std::vector<bool> seen(std::size(kDesignedSteps), false);  // so the scan is not blind
    for (std::int64_t n = 3; n <= 5; ++n) {
        // Enter phases of 0, of a fraction of a second (the flights' floors outlast it) and whole;
        // slots of 1.34 s up to 8.75 s. 8 s is a common clip length.
        const double shortStill = n == 3 ? 1.9 : n == 4 ? 1.8 : 1.7;
        std::vector<Card> cards;
        for (const double window : {windowDuration(n, 1.5), windowDuration(n, shortStill), windowDuration(n, 8.0),
                                    windowDuration(n, 20.0), 8.0}) {
            for (std::int64_t i = 0; i < n; ++i) cards.push_back({window, i, n, "a"});
        }
        for (std::int64_t i = 0; i < n; ++i) cards.push_back({windowDuration(n, 8.0), i, n, "b"});  // fan -1

        for (const Card& card : cards) {
            for (const Step& step : stepsOf(card)) {
                const Boundary b = boundaryAt(step.t, card.window, n);
                SCOPED_TRACE(testing::Message() << "stack " << n << ", window " << card.window << ", card "
                                                << card.index << ", lead " << card.lead << ": " << step.field
                                                << " steps by " << step.size << " at " << step.t << " ("
                                                << nameOf(b) << ")");
                const auto designed = std::find_if(std::begin(kDesignedSteps), std::end(kDesignedSteps),
                                                   [&](const auto& d) { return d.boundary == b && step.field == d.field; });
                ASSERT_NE(designed, std::end(kDesignedSteps));
                EXPECT_LE(std::fabs(step.size), designed->largest);
                seen[static_cast<std::size_t>(designed - std::begin(kDesignedSteps))] = true;
            }
        }
    }
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_TRUE(seen[k]) << nameOf(kDesignedSteps[k].boundary) << " " << kDesignedSteps[k].field;
    }

    // Stack 3 in an 8 s window: at 1.08 s the front card takes the present drift's first share,
    // -0.003575 × 0.28 of the height, and moves from the entering band of z orders to the top of
    // the cycle's.
    const LayerPose entered = pose(1.08 - 1e-9, 8.0, 0, 3, kCanvas, "a");
    const LayerPose presented = pose(1.08, 8.0, 0, 3, kCanvas, "a");
    EXPECT_NEAR(presented.ty - entered.ty, -0.003575 * 0.28 * 1080, 1e-5);
    EXPECT_EQ(entered.zOrder, 174.0);
    EXPECT_NEAR(presented.zOrder, 200 + 24 * (3 - 0.15), 1e-9);
}

TEST(DeckPoseContinuity, ShortEnterPhasesSqueezeTheFlightsSoTheFrontCardLandsInTime) {
    const struct { std::int64_t n; double approach; bool squeezed; } cases[] = {
        {4, 1.08, false},  // the nominal flights fit
        {5, 0.4, false},
        {3, 0.195, true},  // a flight of at least 0.12 s and staggers of 0.04 s do not
        {5, 0.175, true},
        {5, 0.05, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stack " << c.n << ", approach " << c.approach);
        const EnterCardTiming nominalFront = enterCardTiming(0, c.n, c.approach);
        EXPECT_EQ(nominalFront.start + nominalFront.flight > c.approach + 1e-9, c.squeezed);
        const EnterCardTiming front = detail::landingEnterTiming(0, c.n, c.approach);
        EXPECT_NEAR(front.start + front.flight, std::min(c.approach, nominalFront.start + nominalFront.flight), 1e-12);
        for (std::int64_t i = 0; i < c.n; ++i) {
            const EnterCardTiming nominal = enterCardTiming(i, c.n, c.approach);
            const EnterCardTiming landing = detail::landingEnterTiming(i, c.n, c.approach);
            if (!c.squeezed) {
                EXPECT_EQ(landing, nominal);
            } else {
                // One factor for every card keeps the order and the spacing of the flights.
                const double squeeze = c.approach / (nominalFront.start + nominalFront.flight);
                EXPECT_NEAR(landing.start, nominal.start * squeeze, 1e-12);
                EXPECT_NEAR(landing.flight, nominal.flight * squeeze, 1e-12);
                EXPECT_EQ(landing.arriveEnd, nominal.arriveEnd);
            }
        }
    }

    // Five cards in an 8 s window have an enter phase of 0.1 s: every card and the wash are
    // in place as the cycle starts, not one frame later.
    const double window = 8.0;
    ASSERT_NEAR(phaseBudget(window, 5).enter, 0.1, 1e-12);
    for (std::int64_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const LayerPose landed = pose(0.1 - 1e-9, window, i, 5, kCanvas, "a");
        const PoseTuple rest = restPose(static_cast<double>(i), 5, kCanvas, 1.0);
        EXPECT_NEAR(landed.opacity, 1.0, 1e-6);
        EXPECT_NEAR(landed.tx, rest.tx, 1e-3);
        EXPECT_NEAR(landed.ty, rest.ty, 0.05);  // the idle drift has barely begun
        EXPECT_NEAR(landed.blur, rest.blur, 1e-6);
        if (i == 0) {
            EXPECT_NEAR(landed.bgOpacity, 0.64, 1e-6);
        }
    }
}

}  // namespace
}  // namespace corvinelle::motion::deck

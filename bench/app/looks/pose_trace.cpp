// pose-trace: prints the pose of one clip layer at every frame as CSV, for eyeballing a kind's
// motion and its look envelopes in a spreadsheet or a plotting tool. Columns: t, then the pose's
// 33 fields in declaration order; a missing bgScale is an empty cell, flags are 0/1.
//
//   bench_pose_trace --kind zoom_burst --duration 7 --fps 30 --wind light > zoom.csv
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LookStyles.h"
#include "app/motion/TransitionChoreography.h"
#include "app/motion/TransitionTiming.h"

using namespace corvinelle;
using motion::TransitionChoreography::PoseRequest;

namespace {

// Printed to stdout for --help and to stderr when parsing or checking fails. The defaults named
// here are plain text: the real ones sit in Options, in PoseRequest and in main's fallback for the
// duration, so a change there has to be repeated here.
constexpr const char* usage =
    "usage: bench_pose_trace [options]\n"
    "  --kind TEXT            transition kind (default ken_burns_subject)\n"
    "  --energy X             energy (default 0.6)\n"
    "  --duration SECS        clip length (default: the kind's designed length)\n"
    "  --fps X                frames per second, above 0 (default 30)\n"
    "  --canvas WxH           canvas size (default 1920x1080)\n"
    "  --clip-id TEXT         clip id (default c1)\n"
    "  --focus X,Y            focus point as fractions (default 0.5,0.5)\n"
    "  --wind none|gentle|light\n"
    "  --wind-direction horizontal|diagonalUp|diagonalDown\n"
    "  --leak none|subtleWarm|softColored\n"
    "  --glow none|soft|strong          (default soft)\n"
    "  --lens LIST            comma-separated: flare,vignette,subtle,sweep,sparkle (default none)\n"
    "  --sweep-seed N         bokeh sweep seed (default 0)\n"
    "  --deck COUNT,INDEX     deck group size and the clip's place (default 0,0)\n"
    "  --deck-lead TEXT       id of the deck group's first clip (default: the clip's own)\n";

// One name per column, in the order in which main appends the cells. Nothing ties the two
// together, so a new or moved pose field must change in both places or the values land under the
// wrong names. The line end is added by main.
constexpr const char* header =
    "t,opacity,scale,tx,ty,rotX,rotY,rotZ,blur,shadow,contentDim,zOrder,entryGlow,bgScale,bgBlur,bgOpacity,"
    "bgGrayscale,bgTx,bgTy,bgRotZ,effectFlare,effectFlareX,effectFlareY,effectVignette,effectVignetteWarm,"
    "effectBokeh,effectBokehProgress,effectBokehFocusX,effectBokehFocusY,effectBokehSeed,effectBokehSweepSeed,"
    "effectWindX,effectWindY,effectLightLeak";

// The whole text must be the number.
template <class T>
std::optional<T> number(std::string_view text) {
    T value{};
    // from_chars skips no leading spaces and takes no plus sign. It stops at the first character
    // that doesn't fit, so "30fps" parses as 30 but leaves end short of the text and is refused;
    // empty text fails through ec.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// from_chars also reads "inf" and "nan" as doubles; they are turned away here so that the later
// range checks and the frame count work on ordinary numbers.
std::optional<double> finite(std::string_view text) {
    const auto v = number<double>(text);
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// "a<sep>b" split once.
std::optional<std::pair<std::string_view, std::string_view>> pair(std::string_view text, char sep) {
    // Only the first separator counts: "1920x1080" gives "1920" and "1080", while "1x2x3" gives
    // "1" and "2x3", which the number parser then refuses. Both halves are views into the caller's
    // text.
    const auto at = text.find(sep);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// Builds a fresh set of effects from the list, so its sweepSeed is the default one. Empty text
// means no effects, and "none" adds nothing, even beside other names.
std::optional<looks::ClipLensEffects> lensList(std::string_view text) {
    looks::ClipLensEffects effects;
    while (!text.empty()) {
        const auto comma = text.find(',');
        // Without a comma, find gives npos and substr takes all the remaining text as the last
        // item.
        const std::string_view item = text.substr(0, comma);
        if (item == "flare") {
            effects.flare = true;
        } else if (item == "vignette") {
            effects.vignette = true;
        } else if (const auto mode = looks::bokehModeFromText(item)) {
            effects.bokeh.insert(*mode);
        } else if (item != "none") {
            return std::nullopt;
        }
        // After the last item the text becomes empty, which ends the loop; a trailing comma, as in
        // "flare,", ends it the same way.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return effects;
}

struct Options {
    PoseRequest request{.kind = "ken_burns_subject", .focusX = 0.5, .focusY = 0.5, .canvas = {1920, 1080},
                        .clipId = "c1"};
    // Stays empty until --duration is given, because the default depends on the kind, which may
    // come later on the command line.
    std::optional<double> duration;
    double fps = 30.0;
};

// False on any unknown option, missing value or value out of its form.
bool parse(int argc, char** argv, Options& o) {
    // Arguments are read as name and value pairs, with i moving on a second time for the value.
    // When an option is repeated, the last one wins.
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) return false;
        const std::string_view value = argv[++i];
        PoseRequest& r = o.request;
        if (name == "--kind") {
            r.kind = value;
        } else if (name == "--energy") {
            const auto v = finite(value);
            if (!v) return false;
            r.energy = *v;
        } else if (name == "--duration") {
            o.duration = finite(value);
            // Zero is allowed and still yields one frame, because main never goes below one.
            if (!o.duration || *o.duration < 0) return false;
        } else if (name == "--fps") {
            const auto v = finite(value);
            // The frame rate divides the frame index in main, so zero must not get through.
            if (!v || !(*v > 0)) return false;
            o.fps = *v;
        } else if (name == "--canvas") {
            const auto wh = pair(value, 'x');
            const auto w = wh ? finite(wh->first) : std::nullopt;
            const auto h = wh ? finite(wh->second) : std::nullopt;
            if (!w || !h) return false;
            r.canvas = {*w, *h};
        } else if (name == "--clip-id") {
            r.clipId = value;
        } else if (name == "--focus") {
            const auto xy = pair(value, ',');
            const auto x = xy ? finite(xy->first) : std::nullopt;
            const auto y = xy ? finite(xy->second) : std::nullopt;
            if (!x || !y) return false;
            r.focusX = *x;
            r.focusY = *y;
        } else if (name == "--wind") {
            const auto v = looks::fromRawValue<looks::WindEffectStyle>(value);
            if (!v) return false;
            r.wind = *v;
        } else if (name == "--wind-direction") {
            const auto v = looks::fromRawValue<looks::WindDirection>(value);
            if (!v) return false;
            r.windDirection = *v;
        } else if (name == "--leak") {
            const auto v = looks::fromRawValue<looks::LightLeakStyle>(value);
            if (!v) return false;
            r.lightLeak = *v;
        } else if (name == "--glow") {
            const auto v = looks::fromRawValue<looks::EntryGlowStyle>(value);
            if (!v) return false;
            r.entryGlow = *v;
        } else if (name == "--lens") {
            // lensList returns a whole new object, so the seed is carried across the assignment.
            // That way --sweep-seed and --lens can come in either order.
            const auto seed = r.lensEffects.sweepSeed;
            const auto v = lensList(value);
            if (!v) return false;
            r.lensEffects = *v;
            r.lensEffects.sweepSeed = seed;
        } else if (name == "--sweep-seed") {
            // Read as an unsigned 64-bit integer, not through a double, which would round seeds
            // above 2^53; a minus sign is refused.
            const auto v = number<std::uint64_t>(value);
            if (!v) return false;
            r.lensEffects.sweepSeed = *v;
        } else if (name == "--deck") {
            const auto ci = pair(value, ',');
            const auto count = ci ? number<std::int64_t>(ci->first) : std::nullopt;
            const auto index = ci ? number<std::int64_t>(ci->second) : std::nullopt;
            if (!count || !index) return false;
            r.deckStackCount = *count;
            r.deckStackIndex = *index;
        } else if (name == "--deck-lead") {
            r.deckLeadClipId = value;
        } else {
            return false;
        }
    }
    return true;
}

// Each cell writes its own leading comma, so the first column must be appended without this
// function. The shortest form of a double needs at most 24 characters, so 32 are enough.
void cell(std::string& row, double v) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);  // shortest exact form
    row += ',';
    if (ec == std::errc{}) row.append(buffer, end);
}

// Seeds have their own overload so that all their digits are printed as an integer.
void cell(std::string& row, std::uint64_t v) { row += ',' + std::to_string(v); }

void cell(std::string& row, bool v) { row += v ? ",1" : ",0"; }

}  // namespace

// Exits with 0 on success or help, 2 for bad arguments or too many frames, and 1 when the final
// flush fails.
int main(int argc, char** argv) {
    Options o;
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!parse(argc, argv, o)) {
        std::fputs(usage, stderr);
        return 2;
    }
    PoseRequest& r = o.request;
    // Looked up only after parsing, when the kind is final.
    r.duration = o.duration.value_or(motion::TransitionChoreography::designedDuration(r.kind));
    // The frames of a movie of that length: k / fps for k = 0 ... n − 1.
    const double frames = std::max(1.0, std::round(r.duration * o.fps));
    // Checked while the count is still a double, since casting a value too large for int64 is
    // undefined. A 7 s clip at 30 fps gives 210 frames.
    if (frames > 1e7) {
        std::fputs("bench_pose_trace: more than 10 million frames\n", stderr);
        return 2;
    }

    std::string out = std::string(header) + '\n';
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(frames); ++k) {
        // Computed from the index instead of adding a step each time, so rounding errors don't
        // build up. With 210 frames at 30 fps the last time is 209 / 30, about 6.967 s, one frame
        // before the end.
        r.localTime = static_cast<double>(k) / o.fps;
        const motion::LayerPose p = motion::TransitionChoreography::pose(r);
        std::string row;
        char t[32];
        row.append(t, std::to_chars(t, t + sizeof t, r.localTime).ptr);
        for (const double v : {p.opacity, p.scale, p.tx, p.ty, p.rotX, p.rotY, p.rotZ, p.blur, p.shadow, p.contentDim,
                               p.zOrder, p.entryGlow}) {
            cell(row, v);
        }
        if (p.bgScale) {
            cell(row, *p.bgScale);
        } else {
            // The lone comma keeps the later columns in place.
            row += ',';
        }
        cell(row, p.bgBlur);
        cell(row, p.bgOpacity);
        cell(row, p.bgGrayscale);
        for (const double v : {p.bgTx, p.bgTy, p.bgRotZ, p.effectFlare, p.effectFlareX, p.effectFlareY,
                               p.effectVignette}) {
            cell(row, v);
        }
        cell(row, p.effectVignetteWarm);
        for (const double v : {p.effectBokeh, p.effectBokehProgress, p.effectBokehFocusX, p.effectBokehFocusY}) {
            cell(row, v);
        }
        cell(row, p.effectBokehSeed);
        cell(row, p.effectBokehSweepSeed);
        for (const double v : {p.effectWindX, p.effectWindY, p.effectLightLeak}) cell(row, v);
        out += row;
        out += '\n';
        // Rows are gathered and written in blocks of about 1 MiB, which keeps memory small even
        // for millions of frames.
        if (out.size() > (1U << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    // Writes what is left since the last block; for a short run that is the whole output, header
    // included.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

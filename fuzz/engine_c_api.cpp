// A small interpreter over the engine's C interface: the input is a sequence of calls against
// one session. Text arguments come from the input; in them "@P<d>" stands for the path of
// fixture file d, "@A<d>" for the asset id and "@C<d>" for the clip id of clip d of the last
// timeline read, so short inputs reach files that load and clips that exist. Every call must
// answer with its status; every returned text must decode with the application's decoders and
// is freed; after a failure the handle holds a failure text.
//
// The engine writes a number that is not finite as null (a NaN frame rate or focus point, a
// total that overflowed); the bridge refuses such a record with "expected a number, found
// null". The application never hands the engine such values, so that refusal is allowed here
// and any other decoding failure is not.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <sched.h>

#include "app/bridge/JsonRead.h"
#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"
#include "engine/ffi/tessaline.h"
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/FuzzInput.h"
#include "fuzz/support/ScratchDir.h"

namespace bridge = corvinelle::bridge;
using fuzzing::FuzzInput;

namespace {

// A show longer than this makes plans and sound the product holds whole in memory (frame times,
// the mixed export); such sizes are the caller's choice, not a reader's fault.
constexpr double kMaxShowSecs = 3600.0;
constexpr std::size_t kMaxDecodedSamples = 1 << 14;
constexpr std::size_t kMaxPcmCapacity = 1 << 16;
// Loading photos and mixing a show's sound take milliseconds each; more calls per input would
// only repeat them.
constexpr int kMaxCallsPerInput = 32;

std::vector<std::string> gFixtures;  // file paths, made once

// "@P0".."@P5": a video (never decoded by the engine), a missing file, then photos from the
// image corpus, among them one with EXIF and one whose header is refused. Few, since every
// load costs a decode; the decoders have their own target.
void makeFixtures() {
    const std::filesystem::path folder = fuzzing::ScratchDir::path() / "media";
    std::filesystem::create_directories(folder);
    fuzzing::ScratchDir::write("media/clip.mp4", reinterpret_cast<const std::uint8_t*>("not a movie"), 11);
    gFixtures.push_back((folder / "clip.mp4").string());
    gFixtures.push_back((folder / "missing.jpg").string());
    const std::filesystem::path images = std::filesystem::path(CORVINELLE_SOURCE_DIR) / "fuzz/corpus/engine_image";
    for (const char* name : {"small.jpg", "exif_orientation6.jpg", "small.png", "huge_100000x100000.png"}) {
        std::filesystem::copy_file(images / name, folder / name, std::filesystem::copy_options::overwrite_existing);
        gFixtures.push_back((folder / name).string());
    }
}

struct Known {
    std::vector<std::string> assetIds, clipIds;
    double totalSecs = 0.0;
    bool built = false;
};

std::string expand(std::string_view raw, const Known& known) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '@' && i + 2 < raw.size() && raw[i + 2] >= '0' && raw[i + 2] <= '9') {
            const std::size_t d = std::size_t(raw[i + 2] - '0');
            const std::vector<std::string>* list = raw[i + 1] == 'P'   ? &gFixtures
                                                   : raw[i + 1] == 'A' ? &known.assetIds
                                                   : raw[i + 1] == 'C' ? &known.clipIds
                                                                       : nullptr;
            if (list && !list->empty()) {
                out += (*list)[d % list->size()];
                i += 2;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

// A text argument with its NUL-free C form: the interface reads up to the first NUL.
std::string textArg(FuzzInput& in, const Known& known) { return expand(in.text(), known); }

// After -1 (or NULL) the handle names the failure; after success it names none.
void checkStatus(TessalineSession* h, bool failed) {
    const char* error = tessaline_last_error(h);
    if (failed) FUZZ_CHECK(error != nullptr && *error != '\0');
    else FUZZ_CHECK(error == nullptr);
}

void checkCount(TessalineSession* h, std::int64_t rc) {
    FUZZ_CHECK(rc >= -1);
    checkStatus(h, rc == -1);
}

double fpsArg(FuzzInput& in) {
    static constexpr double kRates[] = {30.0, 24.0, 25.0, 29.97, 60.0, 1.0, 0.0, -30.0,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(), 1e-300, 240.0};
    return kRates[in.byte() % std::size(kRates)];
}

// Decodes a returned record with the application's reader.
template <class Decode>
void mustDecode(Decode&& decode) {
    try {
        decode();
    } catch (const bridge::JsonError& e) {
        const std::string_view message = e.what();
        if (message.find("expected a number, found null") == std::string_view::npos) {
            std::fprintf(stderr, "engine text does not decode: %s\n", e.what());
            std::abort();
        }
    }
}

// Takes over a returned text: checks the status and frees it.
std::string take(TessalineSession* h, char* text) {
    checkStatus(h, text == nullptr);
    if (!text) return {};
    std::string copy(text);
    tessaline_string_free(text);
    return copy;
}

void readTimeline(TessalineSession* h, Known& known) {
    const std::string text = take(h, tessaline_timeline_json(h));
    if (text.empty()) return;
    bridge::TimelineDTO timeline;
    timeline.total_duration_secs = std::numeric_limits<double>::infinity();  // unknown unless it decodes
    mustDecode([&] { timeline = bridge::decodeTimeline(text); });
    known.assetIds.clear();
    known.clipIds.clear();
    for (const auto& clip : timeline.clips) {
        known.assetIds.push_back(clip.asset_id);
        known.clipIds.push_back(clip.id);
    }
    known.totalSecs = timeline.total_duration_secs;
}

bool showIsSmall(TessalineSession* h, Known& known) {
    readTimeline(h, known);
    return std::isfinite(known.totalSecs) && known.totalSecs <= kMaxShowSecs;
}

void step(TessalineSession* h, FuzzInput& in, Known& known) {
    switch (in.byte() % 16) {
    case 0: {
        const std::string paths = textArg(in, known);
        checkCount(h, tessaline_add_files(h, paths.c_str()));
        break;
    }
    case 1: {
        const std::string paths = textArg(in, known);
        checkCount(h, tessaline_remove_assets(h, paths.c_str()));
        break;
    }
    case 2: {
        const std::string paths = textArg(in, known);
        checkCount(h, tessaline_set_asset_order(h, paths.c_str()));
        break;
    }
    case 3: {
        const std::string durations = textArg(in, known);
        checkCount(h, tessaline_set_asset_durations(h, durations.c_str()));
        break;
    }
    case 4: checkCount(h, tessaline_set_dynamics(h, in.value<double>())); break;
    case 5:
        checkCount(h, tessaline_build_timeline(h));
        known.built = true;
        break;
    case 6: {
        const std::string id = textArg(in, known);
        const float x = in.value<float>(), y = in.value<float>();
        checkCount(h, tessaline_set_manual_focus(h, id.c_str(), x, y));
        break;
    }
    case 7: {
        const std::string detections = textArg(in, known);
        checkCount(h, tessaline_apply_detections(h, detections.c_str()));
        break;
    }
    case 8: readTimeline(h, known); break;
    case 9: {
        const std::uint32_t width = in.value<std::uint16_t>(), height = in.value<std::uint16_t>();
        const double fps = fpsArg(in);
        if (!known.built || !showIsSmall(h, known)) break;
        const std::string text = take(h, tessaline_render_plan_json(h, width, height, fps));
        if (!text.empty()) mustDecode([&] { bridge::decodeRenderPlan(text); });
        break;
    }
    case 10: {
        const std::string paths = textArg(in, known);
        const std::uint8_t present = in.byte();
        const std::string lists[3] = {textArg(in, known), textArg(in, known), textArg(in, known)};
        checkCount(h, tessaline_set_playlist(h, paths.c_str(), present & 1 ? lists[0].c_str() : nullptr,
                                             present & 2 ? lists[1].c_str() : nullptr,
                                             present & 4 ? lists[2].c_str() : nullptr));
        break;
    }
    case 11: {
        const std::string path = textArg(in, known);
        static constexpr std::uint32_t kRates[] = {48000, 44100, 22050, 8000, 96000, 0, 1};
        const std::uint32_t rate = kRates[in.byte() % std::size(kRates)];
        std::vector<float> samples(std::min<std::size_t>(in.value<std::uint16_t>(), kMaxDecodedSamples));
        for (float& s : samples) s = in.value<float>();
        checkCount(h, tessaline_set_decoded_audio(h, path.c_str(), samples.data(), samples.size(), rate));
        break;
    }
    case 12: {
        std::vector<float> buffer(std::min<std::size_t>(in.value<std::uint16_t>(), kMaxPcmCapacity) + 1);
        std::uint32_t rate = 0;
        const std::int64_t n =
            tessaline_mix_preview_pcm(h, buffer.data(), buffer.size() - 1, &rate, in.value<double>());
        checkCount(h, n);
        FUZZ_CHECK(n <= std::int64_t(buffer.size() - 1));
        break;
    }
    case 13: {
        const std::string output = textArg(in, known);
        const std::uint32_t width = in.value<std::uint16_t>(), height = in.value<std::uint16_t>();
        const double fps = fpsArg(in);
        if (known.built && !showIsSmall(h, known)) break;
        const std::string text = take(h, tessaline_prepare_export(h, output.c_str(), width, height, fps));
        if (text.empty()) break;
        mustDecode([&] {
            const nlohmann::json metadata = bridge::parseJson(text);
            bridge::readRenderPlan(bridge::JsonView(metadata).requireObject("render"));
        });
        break;
    }
    case 14: {
        std::vector<float> buffer(std::min<std::size_t>(in.value<std::uint16_t>(), kMaxPcmCapacity) + 1);
        const std::int64_t n = tessaline_copy_export_pcm(h, buffer.data(), buffer.size() - 1, nullptr);
        checkCount(h, n);
        FUZZ_CHECK(n <= std::int64_t(buffer.size() - 1));
        break;
    }
    case 15: {
        const std::string folder = (fuzzing::ScratchDir::path() / "media").string();
        checkCount(h, tessaline_add_folder(h, folder.c_str()));
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeFixtures();
    // One processor: the engine then loads files on the calling thread. Under the sanitizers a
    // thread costs more than the few small loads an input asks for (a third of the run went
    // to starting and ending loader threads), and the fuzzer runs one input at a time anyway.
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu >= 0 ? cpu : 0, &one);
    sched_setaffinity(0, sizeof one, &one);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TessalineSession* h = tessaline_session_create();
    FUZZ_CHECK(h != nullptr);
    FuzzInput in(data, size);
    Known known;
    for (int calls = 0; calls < kMaxCallsPerInput && !in.empty(); ++calls) step(h, in, known);
    tessaline_session_free(h);
    return 0;
}

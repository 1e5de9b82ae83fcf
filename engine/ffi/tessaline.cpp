// The C functions over an engine session. Each one is a noexcept shell: it rejects NULL
// arguments without touching the failure text, reads its text and JSON arguments before
// taking the session lock, runs one session operation under that lock, and turns whatever was
// thrown into -1 (or NULL) with the failure text stored in the handle.

#include "engine/ffi/tessaline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/AudioProcessor.h"
#include "engine/core/Error.h"
#include "engine/core/Session.h"
#include "engine/core/Utf8.h"
#include "engine/core/WireForms.h"

// Lock order: session_mutex, then error_mutex; never the reverse.
struct TessalineSession {
    std::mutex session_mutex;
    tessaline::Session session;  // guarded by session_mutex

    std::mutex error_mutex;
    std::optional<std::string> error;  // guarded by error_mutex; the last call's failure text
};

namespace {

using tessaline::Session;

// Short enough for the string's inline buffer, so storing it needs no allocation.
constexpr const char* kOutOfMemory = "out of memory";

void setError(TessalineSession& h, std::string_view text) noexcept {
    std::lock_guard lock(h.error_mutex);
    try {
        // A text holding a NUL cannot be handed out as a C string.
        if (text.find('\0') != std::string_view::npos) {
            h.error = "error";
        } else {
            h.error.emplace(text);
        }
    } catch (...) {
        h.error = kOutOfMemory;
    }
}

void clearError(TessalineSession& h) noexcept {
    std::lock_guard lock(h.error_mutex);
    h.error.reset();
}

// Called inside a catch block: stores the text of the exception in flight.
void storeCurrentFailure(TessalineSession& h) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        setError(h, kOutOfMemory);
    } catch (const std::length_error&) {
        // A size no buffer can hold (an infinite frame rate, a huge sample count).
        setError(h, kOutOfMemory);
    } catch (const tessaline::Error& e) {
        setError(h, e.text());
    } catch (const std::exception& e) {
        setError(h, e.what());
    } catch (...) {
        setError(h, "unknown failure");
    }
}

// Hands the body its session, taking the lock on first use, so everything the body does
// before asking (UTF-8 checks, JSON reading, copies) runs unlocked.
class Call {
public:
    explicit Call(TessalineSession& h) noexcept : h_(h), lock_(h.session_mutex, std::defer_lock) {}
    Session& session() {
        if (!lock_.owns_lock()) lock_.lock();
        return h_.session;
    }

private:
    TessalineSession& h_;
    std::unique_lock<std::mutex> lock_;
};

// Runs body(call) in one try. The session lock, once taken, is held until the failure text
// is stored or cleared (session before slot); it is RAII, so the handle stays usable whatever
// is thrown.
template <class T, class Body>
T guarded(TessalineSession& h, T failed, Body&& body) noexcept {
    Call call(h);
    try {
        T result = body(call);
        clearError(h);
        return result;
    } catch (...) {
        storeCurrentFailure(h);
        return failed;
    }
}

std::string utf8Text(const char* text) {
    std::string_view view(text);
    tessaline::requireUtf8(view);
    return std::string(view);
}

// A number list of the playlist: NULL, not UTF-8 or not an array of numbers counts as zeros.
std::vector<double> lenientNumbers(const char* json, std::size_t count) {
    if (json) {
        try {
            return tessaline::readNumberList(json);
        } catch (const tessaline::Error&) {
            // Unreadable: zeros, and no failure.
        }
    }
    return std::vector<double>(count, 0.0);
}

int32_t countOf(std::size_t n) { return static_cast<int32_t>(n); }

std::size_t copySamples(const std::vector<float>& from, float* to, std::size_t capacity) {
    const std::size_t n = std::min(capacity, from.size());
    if (n > 0) std::memcpy(to, from.data(), n * sizeof(float));
    return n;
}

}  // namespace

extern "C" {

TessalineSession* tessaline_session_create(void) noexcept {
    try {
        return new TessalineSession();
    } catch (...) {
        return nullptr;  // out of memory: no handle to report it on
    }
}

void tessaline_session_free(TessalineSession* h) noexcept { delete h; }

const char* tessaline_last_error(TessalineSession* h) noexcept {
    if (!h) return nullptr;
    std::lock_guard lock(h->error_mutex);
    return h->error ? h->error->c_str() : nullptr;
}

// The returned texts come from the JSON writer's malloc buffer, handed over uncopied.
void tessaline_string_free(char* text) noexcept { std::free(text); }

int32_t tessaline_add_folder(TessalineSession* h, const char* folder) noexcept {
    if (!h || !folder) return -1;  // misuse: the failure text is left as it was
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        const std::string path = utf8Text(folder);
        return countOf(c.session().add_folder(path));
    });
}

int32_t tessaline_add_files(TessalineSession* h, const char* paths_json) noexcept {
    if (!h || !paths_json) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        const auto paths = tessaline::readPathList(paths_json);
        return countOf(c.session().add_files(paths));
    });
}

int32_t tessaline_remove_assets(TessalineSession* h, const char* paths_json) noexcept {
    if (!h || !paths_json) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        const auto paths = tessaline::readPathList(paths_json);
        return countOf(c.session().remove_assets_by_paths(paths));
    });
}

int32_t tessaline_set_asset_order(TessalineSession* h, const char* paths_json) noexcept {
    if (!h || !paths_json) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        const auto paths = tessaline::readPathList(paths_json);
        c.session().set_asset_order(paths);
        return 0;
    });
}

int32_t tessaline_set_asset_durations(TessalineSession* h, const char* durations_json) noexcept {
    if (!h || !durations_json) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        const auto durations = tessaline::readDurations(durations_json);
        c.session().set_asset_durations(durations);
        return 0;
    });
}

int32_t tessaline_set_dynamics(TessalineSession* h, double dynamics) noexcept {
    if (!h) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        c.session().set_dynamics(dynamics);
        return 0;
    });
}

int32_t tessaline_build_timeline(TessalineSession* h) noexcept {
    if (!h) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        c.session().build_timeline();
        return 0;
    });
}

int32_t tessaline_set_manual_focus(TessalineSession* h, const char* clip_id, float x, float y) noexcept {
    if (!h || !clip_id) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        const std::string id = utf8Text(clip_id);
        c.session().set_manual_focus(id, x, y);
        return 0;
    });
}

int32_t tessaline_apply_detections(TessalineSession* h, const char* detections_json) noexcept {
    if (!h || !detections_json) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        const auto updates = tessaline::readDetections(detections_json);
        c.session().apply_detections(updates);
        return 0;
    });
}

char* tessaline_timeline_json(TessalineSession* h) noexcept {
    if (!h) return nullptr;
    return guarded<char*>(*h, nullptr, [&](Call& c) { return c.session().timeline_json().release(); });
}

char* tessaline_render_plan_json(TessalineSession* h, uint32_t width, uint32_t height, double fps) noexcept {
    if (!h) return nullptr;
    return guarded<char*>(*h, nullptr, [&](Call& c) {
        tessaline::ExportSettings settings;
        settings.fps = fps;
        settings.width = width;
        settings.height = height;
        const tessaline::RenderPlan plan = c.session().render_plan(settings);
        return tessaline::renderPlanJson(plan).release();
    });
}

int32_t tessaline_set_playlist(TessalineSession* h, const char* paths_json, const char* durations_json,
                               const char* in_points_json, const char* out_points_json) noexcept {
    if (!h || !paths_json) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        const auto paths = tessaline::readPathList(paths_json);
        const auto durations = lenientNumbers(durations_json, paths.size());
        const auto inPoints = lenientNumbers(in_points_json, paths.size());
        const auto outPoints = lenientNumbers(out_points_json, paths.size());
        c.session().set_playlist_paths(paths, durations, inPoints, outPoints);
        return 0;
    });
}

int32_t tessaline_set_decoded_audio(TessalineSession* h, const char* track_path, const float* samples,
                                    size_t sample_count, uint32_t sample_rate) noexcept {
    // NULL samples are accepted for an empty track: a track that decodes to nothing may
    // have no data pointer, and must still replace what was stored for its path.
    if (!h || !track_path || (!samples && sample_count > 0)) return -1;
    return guarded<int32_t>(*h, -1, [&](Call& c) {
        std::string path = utf8Text(track_path);
        std::vector<float> copy;
        if (sample_count > 0) copy = tessaline::AudioProcessor::copied_samples({samples, sample_count});
        c.session().set_decoded_audio(std::move(path), std::move(copy), sample_rate);
        return 0;
    });
}

int64_t tessaline_mix_preview_pcm(TessalineSession* h, float* buffer, size_t capacity,
                                  uint32_t* sample_rate_out, double seconds) noexcept {
    if (!h || !buffer) return -1;
    return guarded<int64_t>(*h, -1, [&](Call& c) {
        const tessaline::PreviewMix mix = c.session().mix_preview_audio(seconds, capacity);
        if (sample_rate_out) *sample_rate_out = mix.sample_rate;
        return static_cast<int64_t>(copySamples(mix.samples, buffer, capacity));
    });
}

char* tessaline_prepare_export(TessalineSession* h, const char* output_path, uint32_t width, uint32_t height,
                               double fps) noexcept {
    if (!h || !output_path) return nullptr;
    return guarded<char*>(*h, nullptr, [&](Call& c) {
        tessaline::ExportSettings settings;
        settings.output_path = utf8Text(output_path);
        settings.fps = fps;
        settings.width = width;
        settings.height = height;
        Session& s = c.session();
        s.prepare_export(settings);
        return s.export_metadata_json().release();
    });
}

int64_t tessaline_copy_export_pcm(TessalineSession* h, float* buffer, size_t capacity,
                                  uint32_t* sample_rate_out) noexcept {
    if (!h || !buffer) return -1;
    return guarded<int64_t>(*h, -1, [&](Call& c) {
        const tessaline::ExportPlan& plan = c.session().export_plan_or_throw();
        if (sample_rate_out) *sample_rate_out = plan.pcm_sample_rate;
        return static_cast<int64_t>(copySamples(plan.pcm, buffer, capacity));
    });
}

}  // extern "C"

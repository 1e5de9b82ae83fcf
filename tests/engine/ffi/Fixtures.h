#pragma once

// Media fixtures and small helpers for the C-interface tests: JPEGs written through libjpeg,
// a scratch folder per test, and the engine's texts taken over into std::string.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/ffi/tessaline.h"

namespace fixtures {

// A folder under the build tree's scratch area, removed with its contents at destruction.
// Its path is canonical, so it equals the engine's normalised form.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct JpegSpec {
    int width = 96;
    int height = 64;
    std::uint32_t seed = 1;  // the picture: equal seeds draw the same blocks
    int noise = 0;           // ± per-pixel jitter, for a near-duplicate of the same seed
    std::optional<std::string> dateTime = std::nullopt;  // EXIF DateTime, "YYYY:MM:DD HH:MM:SS"
    int quality = 90;
};

// Coarse random blocks with soft shading: distinct seeds hash far apart, a little noise
// on the same seed stays a near-duplicate.
void writeJpeg(const std::string& path, const JpegSpec& spec);

// Starts like a JPEG and then stops: a file the decoder must reject.
void writeCorruptJpeg(const std::string& path);

// Takes over a text returned by the engine (NULL gives nothing) and frees it.
std::optional<std::string> take(char* text);
nlohmann::json takeJson(char* text);

// The handle's failure text, or nothing.
std::optional<std::string> lastError(TessalineSession* h);

// A JSON array of strings.
std::string jsonArray(const std::vector<std::string>& items);

// A handle released at scope end.
struct Handle {
    TessalineSession* h = tessaline_session_create();
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { tessaline_session_free(h); }
    operator TessalineSession*() const { return h; }
};

// Mono sine samples, for decoded sound.
std::vector<float> sine(double seconds, std::uint32_t rate, double hz = 440.0, float amplitude = 0.5f);

}  // namespace fixtures

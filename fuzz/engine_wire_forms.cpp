// The engine's JSON reader on each wire form the C interface accepts; the first byte picks the
// form. A form that reads is written back with the engine's writer and must read back equal.
// Every failure must be the engine's own Error (which the C interface turns into a status).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Error.h"
#include "engine/core/JsonWriter.h"
#include "engine/core/WireForms.h"
#include "fuzz/support/FuzzCheck.h"

namespace {

using namespace tessaline;

std::string pathListText(const std::vector<std::string>& paths) {
    JsonWriter w;
    w.beginArray();
    for (const auto& p : paths) w.string(p);
    w.endArray();
    return std::string(w.view());
}

std::string numberListText(const std::vector<double>& numbers) {
    JsonWriter w;
    w.beginArray();
    for (const double n : numbers) w.f64(n);
    w.endArray();
    return std::string(w.view());
}

std::string durationsText(const std::map<std::string, double>& durations) {
    JsonWriter w;
    w.beginObject();
    for (const auto& [path, secs] : durations) {
        w.key(path);
        w.f64(secs);
    }
    w.endObject();
    return std::string(w.view());
}

void readForm(std::uint8_t form, std::string_view json) {
    switch (form % 4) {
    case 0: {
        const auto paths = readPathList(json);
        FUZZ_CHECK(readPathList(pathListText(paths)) == paths);
        break;
    }
    case 1: {
        const auto durations = readDurations(json);
        FUZZ_CHECK(readDurations(durationsText(durations)) == durations);
        break;
    }
    case 2: {
        const auto numbers = readNumberList(json);
        FUZZ_CHECK(readNumberList(numberListText(numbers)) == numbers);
        break;
    }
    case 3: readDetections(json); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view json(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        readForm(data[0], json);
    } catch (const Error& e) {
        FUZZ_CHECK(!e.text().empty());
    }
    return 0;
}

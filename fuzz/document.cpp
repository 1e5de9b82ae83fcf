// The project document reader on a file's bytes, the older keys included. A document that
// reads must write, and what it writes must read back equal and write the same text again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/bridge/JsonRead.h"
#include "app/document/DocumentText.h"
#include "fuzz/support/FuzzCheck.h"

using namespace corvinelle;
using document::ProjectDocument;

namespace {

// Stands in for the media-kind check the application passes (it opens the file); here the
// answer follows the name, so a run is repeatable.
bool isVideoByName(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view ext = std::string_view(path).substr(dot);
    return ext == ".mov" || ext == ".mp4" || ext == ".m4v";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ProjectDocument read;
    try {
        read = document::decode(text, isVideoByName);
    } catch (const bridge::JsonError& e) {
        FUZZ_CHECK(*e.what() != '\0');
        return 0;
    }
    // A document without a date is stamped with the moment of reading; the file keeps whole
    // seconds of it.
    read.savedAt = std::chrono::floor<std::chrono::seconds>(read.savedAt);
    const std::string written = document::encode(read);
    const ProjectDocument again = document::decode(written, isVideoByName);
    FUZZ_CHECK(again == read);
    FUZZ_CHECK(document::encode(again) == written);
    return 0;
}

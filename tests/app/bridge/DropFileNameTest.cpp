/*
 * Pins down which file names count as generated: a lower-case "drop-", a UUID with hex digits in
 * either case, and at most one extension. Each refused name breaks one part of that pattern.
 */
#include "app/bridge/DropFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace corvinelle::bridge {
namespace {

TEST(DropFileName, RecognisesOnlyDropPrefixPlusUuidWithAtMostOneExtension) {
    const std::string uuid = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
    const std::string upper = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    // Several bad names keep the UUID's 36 characters: the braces replace two digits, and one row
    // moves a hyphen to the end. A length check alone would accept them, so hyphen positions and
    // digits matter too.
    const struct {
        std::string name;
        bool generated;
    } cases[] = {
        {"drop-" + uuid + ".m4a", true},
        {"drop-" + upper + ".mp3", true},
        {"drop-" + uuid, true},
        {"drop-3F2504e0-4f89-41D3-9a0c-0305E82c3301.flac", true},
        {"Drop-" + uuid + ".m4a", false},
        {"DROP-" + uuid, false},
        {"drop-" + uuid + "-2.m4a", false},
        {"drop-" + uuid + ".tar.gz", false},
        {"drop-" + uuid.substr(0, 35) + ".m4a", false},
        {"drop-" + uuid + "0.m4a", false},
        {"drop-3f2504e0-4f89-41d3-9a0c-0305e82c330g.m4a", false},
        {"drop-3f2504e0x4f89-41d3-9a0c-0305e82c3301.m4a", false},
        {"drop-3f2504e04f89-41d3-9a0c-0305e82c3301-.m4a", false},
        {"drop-{" + uuid.substr(0, 34) + "}.m4a", false},
        {"x-drop-" + uuid + ".m4a", false},
        {"song.m4a", false},
        {"drop-.m4a", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isGeneratedDropFileName(c.name), c.generated);
    }
}

}  // namespace
}  // namespace corvinelle::bridge

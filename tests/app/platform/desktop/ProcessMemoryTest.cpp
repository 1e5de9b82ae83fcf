#include "app/platform/desktop/ProcessMemory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvinelle::platform::desktop {
namespace {

TEST(ProcessMemory, TheHugePageTunableIsAddedOnceAndOnlyItIsTakenBackOut) {
    struct Case {
        const char* current;
        std::string added;                    // "" when the tunable is already chosen
        std::optional<std::string> restored;  // from `current` as the second start sees it
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1", std::nullopt},
        {"", "glibc.malloc.hugetlb=1", std::nullopt},
        {"glibc.malloc.mxfast=0", "glibc.malloc.mxfast=0:glibc.malloc.hugetlb=1", std::nullopt},
        // The second start: the addition comes back out, the user's tunables stay.
        {"glibc.malloc.hugetlb=1", "", std::string()},
        {"glibc.malloc.mxfast=0:glibc.malloc.hugetlb=1", "", std::string("glibc.malloc.mxfast=0")},
        // The user's own choice of the tunable, anywhere in the list: nothing to add or take out.
        {"glibc.malloc.hugetlb=0", "", std::nullopt},
        {"glibc.malloc.hugetlb=2:glibc.malloc.mxfast=0", "", std::nullopt},
        // Names that only end like it are other tunables.
        {"xglibc.malloc.hugetlb=1", "xglibc.malloc.hugetlb=1:glibc.malloc.hugetlb=1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current ? c.current : "(unset)");
        EXPECT_EQ(ProcessMemory::withHugePages(c.current), c.added);
        EXPECT_EQ(ProcessMemory::withoutHugePages(c.current), c.restored);
    }
}

}  // namespace
}  // namespace corvinelle::platform::desktop

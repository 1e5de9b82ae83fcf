#include "app/platform/desktop/ProcessMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace corvinelle::platform::desktop::ProcessMemory {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr std::string_view kHugePagesName = "glibc.malloc.hugetlb=";

bool choosesHugePages(std::string_view tunables) {
    // Entries are separated by colons; any value of the tunable is a choice made.
    for (std::size_t at = tunables.find(kHugePagesName); at != std::string_view::npos;
         at = tunables.find(kHugePagesName, at + 1))
        if (at == 0 || tunables[at - 1] == ':') return true;
    return false;
}

bool hugePagesOnRequestOnly() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string modes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return modes.find("[madvise]") != std::string::npos;
}

}  // namespace

void limitHeaps() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
    mallopt(M_ARENA_MAX, kMaxHeaps);
}

void returnFreeMemory() { malloc_trim(0); }

std::string withHugePages(const char* current) {
    const std::string_view now = current != nullptr ? current : "";
    if (choosesHugePages(now)) return {};
    return now.empty() ? std::string(kHugePagesTunable) : std::string(now) + ":" + kHugePagesTunable;
}

std::optional<std::string> withoutHugePages(const char* current) {
    if (current == nullptr) return std::nullopt;
    const std::string_view now = current;
    const std::string_view added = kHugePagesTunable;
    if (now == added) return std::string();
    if (now.size() > added.size() && now.substr(now.size() - added.size()) == added &&
        now[now.size() - added.size() - 1] == ':')
        return std::string(now.substr(0, now.size() - added.size() - 1));
    return std::nullopt;
}

void useHugePages(char* argv[]) {
    const char* value = std::getenv(kTunables);
    const std::optional<std::string> before = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    if (before && choosesHugePages(*before)) {
        // glibc has read it by now; what we start later gets the user's environment back.
        if (const auto restored = withoutHugePages(before->c_str())) {
            if (restored->empty())
                ::unsetenv(kTunables);
            else
                ::setenv(kTunables, restored->c_str(), 1);
        }
        return;
    }
    if (argv == nullptr || argv[0] == nullptr || !hugePagesOnRequestOnly()) return;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    if (::setenv(kTunables, withHugePages(value).c_str(), 1) != 0) return;
    ::execv(self, argv);
    // Still here: run on without them, with the environment as it was.
    if (before)
        ::setenv(kTunables, before->c_str(), 1);
    else
        ::unsetenv(kTunables);
}

}  // namespace corvinelle::platform::desktop::ProcessMemory

#pragma once

// Small helpers for the identity, import-copy and drop tests: fresh folders in the scratch
// home, patterned bytes, the import folder's listing, and environment variables set for one
// scope. The suite's main moves $XDG_DATA_HOME, so the import folder is the suite's own.

#include "app/intake/ContentIdentity.h"
#include "tests/app/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::intake::testing {

namespace fs = std::filesystem;

// A fresh, empty folder, by its real path, in this process's scratch home: tests of one
// fixture run at once in separate processes and use the same names.
inline fs::path scratchDir(const std::string& name) {
    const fs::path dir = testsupport::scratchHome() / "scratch" / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return fs::canonical(dir);
}

// Byte i is (7i + 3) mod 251: no period that a power of two divides.
inline std::string patternBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((7 * i + 3) % 251);
    return bytes;
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void clearImports() {
    std::error_code ec;
    fs::remove_all(DropImport::importsDir(), ec);
}

// The import folder's entries, hidden ones included, sorted.
inline std::vector<std::string> importNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(DropImport::importsDir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets (or, with none, unsets) an environment variable for one scope. Only while no other
// thread of the test reads the environment.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Stable cases need the build folder in a stable place; a clone under /tmp makes it transient.
#define SKIP_UNLESS_STABLE(dir)                                                                  \
    if (!::corvinelle::intake::DropImport::isStableSourceURL((dir) / "x"))                       \
    GTEST_SKIP() << "the build folder lies in a temporary place (" << (dir)                     \
                 << "): cases that need a stable source are skipped"

}  // namespace corvinelle::intake::testing

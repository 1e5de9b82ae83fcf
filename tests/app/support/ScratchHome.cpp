/*
 * Runs a test program with its user folders redirected through environment variables into a
 * temporary folder. The folder is made first and its path kept in a function-local static that
 * scratchHome() reads, then the variables are set, and GoogleTest starts last so that tests see
 * the new environment. The folder is removed after the tests have run.
 */
#include "tests/app/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvinelle::testsupport {

namespace fs = std::filesystem;

namespace {

// The first folder of the system's data folders that holds a compiled MIME database.
fs::path systemMimeFolder() {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::error_code ec;
    // With "/a:/b" the pieces start at 0 and 3. The last one has no colon, so its end is clamped
    // to the length 5, and the next start of 6 ends the loop.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const fs::path mime = fs::path(list.substr(start, end - start)) / "mime";
        if (fs::exists(mime / "mime.cache", ec)) return mime;
        start = end + 1;
    }
    return {};
}

fs::path& home() {
    static fs::path folder;
    return folder;
}

}  // namespace

const fs::path& scratchHome() { return home(); }

int runTestsInScratchHome(int argc, char** argv, const fs::path& scratchRoot, const char* prefix,
                          UserFolders folders) {
    std::error_code ec;
    fs::create_directories(scratchRoot, ec);
    // mkdtemp overwrites the six X characters in place, so the string holds the real path
    // afterwards.
    std::string pattern = (scratchRoot / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path home = pattern;
    // The local variable hides the function of the same name, hence the qualified call.
    testsupport::home() = home;

    if (folders == UserFolders::CacheOnly) {
        setenv("XDG_CACHE_HOME", home.c_str(), 1);
    } else if (folders == UserFolders::CacheAndData) {
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    } else {
        // Read before XDG_DATA_DIRS moves: the scratch data folders get a link to it alone.
        const fs::path mime = folders == UserFolders::AllButTypes ? systemMimeFolder() : fs::path();
        const struct { const char* name; const char* under; } vars[] = {
            {"HOME", ""},
            {"XDG_CONFIG_HOME", "/.config"},
            {"XDG_DATA_HOME", "/.local/share"},
            {"XDG_CACHE_HOME", "/.cache"},
            {"XDG_STATE_HOME", "/.local/state"},
            // System-wide defaults would otherwise show through the user's settings.
            {"XDG_CONFIG_DIRS", "/etc/xdg"},
            {"XDG_DATA_DIRS", "/usr/share"},
        };
        for (const auto& v : vars) setenv(v.name, (home.string() + v.under).c_str(), 1);
        if (!mime.empty()) {
            // This is the folder XDG_DATA_DIRS now names, so the link makes the system's database
            // findable there.
            fs::create_directories(home / "usr/share", ec);
            fs::create_directory_symlink(mime, home / "usr/share/mime", ec);
        }
    }

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // remove_all deletes a symbolic link itself and does not follow it, so the system's MIME
    // folder stays intact.
    fs::remove_all(home, ec);
    return result;
}

}  // namespace corvinelle::testsupport

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The project store keeps its folders under $XDG_DATA_HOME and its keys in the settings file
// under $XDG_CONFIG_HOME, whose place QSettings fixes once per process. So before any Qt object
// exists the suite moves the whole user area into a fresh folder of its own, and removes it at
// the end.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = CORVINELLE_TEST_TMP "/document-home-XXXXXX";
    fs::create_directories(CORVINELLE_TEST_TMP);
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path home = pattern;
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

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}

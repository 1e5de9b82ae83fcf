/*
 * Checks that settings of each kind come back exactly as stored and reach the user's configuration
 * file without delay. The tests share one key, which the fixture removes before and after each of
 * them, so that none sees another's value. Missing values answer nullopt, except for lists, which
 * come back empty.
 */
#include "app/platform/desktop/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace corvinelle::platform::desktop {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    static constexpr std::string_view key = "corvinelle.test.value";
    void SetUp() override { Settings::remove(key); }
    void TearDown() override { Settings::remove(key); }
};

TEST_F(SettingsTest, WritesTheUserConfigFileAtOnce) {
    Settings::setText(key, "written");
    // XDG_CONFIG_HOME must be set before the tests start: a path cannot be built from the null
    // pointer getenv would return.
    const auto file = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Corvinelle" / "Corvinelle.conf";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("written"), std::string::npos) << text.str();
}

TEST_F(SettingsTest, TextsComeBackAsStored) {
    // Commas, a leading "@", semicolons, equals signs and line breaks have a meaning of their own
    // in the INI format of QSettings, so they show whether values are escaped properly.
    const char* cases[] = {"", "plain", "/home/ana/Trip.corvinelle", "a, b, c", "@Variant(odd)",
                           "caf\xC3\xA9 \xE2\x9C\x88", "line\nbreak", "x=y;z"};
    for (const char* value : cases) {
        SCOPED_TRACE(value);
        Settings::setText(key, value);
        EXPECT_EQ(Settings::text(key), std::optional<std::string>(value));
    }
}

TEST_F(SettingsTest, TextListsComeBackAsStored) {
    // An empty list and a list holding one empty string must stay different, and a repeated entry
    // must be kept.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"one"}, {""}, {"a, b", "c"}, {"/x/a.corvinelle", "/x/b.corvinelle", "/x/a.corvinelle"}};
    for (const auto& value : cases) {
        SCOPED_TRACE(testing::PrintToString(value));
        Settings::setTextList(key, value);
        EXPECT_EQ(Settings::textList(key), value);
    }
}

TEST_F(SettingsTest, NumbersAndBooleansComeBackExactly) {
    // The comparison is exact, so a value written with too few digits fails: 0.1 has no finite
    // binary form, and denorm_min is the smallest positive double.
    for (const double value : {0.1, -1e300, 0.0, 2.5, std::numeric_limits<double>::denorm_min()}) {
        SCOPED_TRACE(value);
        Settings::setNumber(key, value);
        EXPECT_EQ(Settings::number(key), value);
    }
    for (const bool value : {true, false}) {
        Settings::setBoolean(key, value);
        EXPECT_EQ(Settings::boolean(key), value);
    }
    // A text that is neither a number nor a boolean must give none, not 0 or false.
    Settings::setText(key, "soon");
    EXPECT_EQ(Settings::number(key), std::nullopt);
    EXPECT_EQ(Settings::boolean(key), std::nullopt);
}

TEST_F(SettingsTest, MissingAndRemovedKeysAnswerNone) {
    EXPECT_FALSE(Settings::contains(key));
    EXPECT_EQ(Settings::text(key), std::nullopt);
    EXPECT_TRUE(Settings::textList(key).empty());
    EXPECT_EQ(Settings::number(key), std::nullopt);
    Settings::setText(key, "x");
    EXPECT_TRUE(Settings::contains(key));
    Settings::remove(key);
    EXPECT_FALSE(Settings::contains(key));
    EXPECT_EQ(Settings::text(key), std::nullopt);
    Settings::remove(key);  // removing again is no failure
}

}  // namespace
}  // namespace corvinelle::platform::desktop

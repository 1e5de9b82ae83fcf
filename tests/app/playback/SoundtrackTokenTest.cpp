/*
 * Checks the text SoundtrackToken::make builds: paths joined by |, trimmed spans joined by commas,
 * then the duration, with # between the three parts and three decimals per number.
 */
#include "app/playback/SoundtrackToken.h"

#include <gtest/gtest.h>

#include <clocale>

namespace corvinelle::playback {
namespace {

TEST(SoundtrackToken, NamesFilesPointsAndDurationWithFullStops) {
    // A locale with decimal commas must not leak into the text.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the returned string.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // An out point of 0 means the end of the file, so the second item's span is 12.500-200.000.
    const std::vector<bridge::PlaylistItem> playlist{{"/m/a.m4a", 40.0, 0.0, 30.0}, {"/m/b.mp3", 200.0, 12.5, 0.0}};
    EXPECT_EQ(SoundtrackToken::make(playlist, 95.25), "/m/a.m4a|/m/b.mp3#0.000-30.000,12.500-200.000#95.250");
    EXPECT_EQ(SoundtrackToken::make({}, 0.0), "##0.000");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SoundtrackToken, ATrimBelowHalfAMillisecondKeepsTheToken) {
    // 30.0004 is written as 30.000, while 30.001 keeps its last digit and changes the token.
    const std::vector<bridge::PlaylistItem> a{{"/m/a.m4a", 40.0, 0.0, 30.0}};
    const std::vector<bridge::PlaylistItem> b{{"/m/a.m4a", 40.0, 0.0, 30.0004}};
    const std::vector<bridge::PlaylistItem> c{{"/m/a.m4a", 40.0, 0.0, 30.001}};
    EXPECT_EQ(SoundtrackToken::make(a, 10.0), SoundtrackToken::make(b, 10.0));
    EXPECT_NE(SoundtrackToken::make(a, 10.0), SoundtrackToken::make(c, 10.0));
}

}  // namespace
}  // namespace corvinelle::playback

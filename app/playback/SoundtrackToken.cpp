/*
 * Joins paths, trim points and duration into one comparable text, with '#' between the three
 * sections.
 */
#include "app/playback/SoundtrackToken.h"

#include <array>
#include <charconv>

namespace corvinelle::playback::SoundtrackToken {

std::string fixed3(double value) {
    // The largest double has 309 digits before the point; with a sign, the point and three
    // decimals that is 314 characters.
    std::array<char, 400> text{};  // the longest double in fixed notation fits
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 3);
    if (error != std::errc{}) return "nan";
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(text.data(), end);
}

std::string make(const std::vector<bridge::PlaylistItem>& playlist, double durationSecs) {
    std::string token;
    for (std::size_t i = 0; i < playlist.size(); ++i) {
        if (i > 0) token += '|';
        token += playlist[i].url().string();
    }
    token += '#';
    for (std::size_t i = 0; i < playlist.size(); ++i) {
        if (i > 0) token += ',';
        token += fixed3(playlist[i].musicInSecs);
        token += '-';
        token += fixed3(playlist[i].effectiveOutSecs());
    }
    token += '#';
    token += fixed3(durationSecs);
    return token;
}

}  // namespace corvinelle::playback::SoundtrackToken

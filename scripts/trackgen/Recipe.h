#pragma once

// A song as data: tempo, key, the parts with their step patterns, and the form.
#include <cstdint>
#include <string>
#include <vector>

#include "scripts/trackgen/Harmony.h"
#include "scripts/trackgen/Voices.h"

namespace trackgen {

enum class Role {
    Drum,   // pattern: X accent, x normal, o soft, g ghost, . rest (16 steps a bar)
    Crash,  // one hit at the start of each section it plays in, after the first
    Bass,   // R root, 8 root up an octave, 5 fifth, 3 third, 7 seventh, a approach to the next
            // chord's root, - hold, . rest
    Comp,   // chord hits: X x o, - hold, . rest
    Strum,  // d down strum, u up strum, - hold, . rest
    Arp,    // 0-9: chord tone counted up from `low`, - hold, . rest
    Pad,    // holds every chord for its length
    Lead,   // a melody made from the section's chords by seeded rules; pattern "<grid>:<density>"
};

struct Part {
    char letter = '?';  // sections name the parts that play by these letters
    Role role = Role::Drum;
    Voice voice = Voice::Kick;
    std::string pattern{};
    double gainDb = 0.0;
    double pan = 0.0;     // -1 left ... 1 right
    double reverb = 0.0;  // send level
    int low = 48;         // voicing floor, bass floor, melody floor; a tom's pitch
    int high = 84;        // melody ceiling
    double driveAmount = 0.0;  // bus saturation, 0 off
    double duck = 0.0;         // depth of the dip after each kick, 0 off
    double widthMs = 0.0;      // the right side delayed by this much, for width
    bool power = false;        // Comp: root, fifth and octave instead of the chord
};

struct Section {
    std::string name;
    int bars = 8;
    std::string chords;  // repeated to fill the bars
    std::string layers;  // letters of the parts that play
};

struct Recipe {
    int row = 0;
    std::string title{}, artist{}, style{};
    double lengthSecs = 0.0;
    double bpm = 120.0;
    Key key;
    double swing = 0.0;  // delay of every second sixteenth, as a fraction of a sixteenth
    bool fills = true;   // a snare fill in the last bar before a new section
    std::uint64_t seed = 1;
    double roomSize = 0.5, roomDamp = 0.4, roomWet = 1.0;
    std::vector<Part> parts{};
    std::vector<Section> form{};

    double beatSecs() const { return 60.0 / bpm; }
    double barSecs() const { return 4.0 * beatSecs(); }
    int formBars() const;
};

// The ten songs, in library order (row 1 first).
const std::vector<Recipe>& recipes();

}  // namespace trackgen

#pragma once

// Keys, diatonic chords and voicings.
#include <string>
#include <vector>

namespace trackgen {

enum class Mode { Major, Minor, Dorian };

struct Chord {
    int rootPc = 0;
    std::vector<int> pcs;  // pitch classes 0..11, root first, then third, fifth, (seventh)
    bool operator==(const Chord&) const = default;
};

struct ChordSpan {
    double startBeat = 0.0;  // from the start of its section
    double beats = 4.0;
    Chord chord;
};

struct Key {
    int tonicPc = 0;
    Mode mode = Mode::Major;

    // Pitch class of a scale degree (0-based, any integer).
    int degreePc(int degree) const;
    bool inScale(int pc) const;
    // The scale note `steps` scale steps from `midi` (which is first moved to the scale).
    int stepScale(int midi, int steps) const;

    // "1".."7": the diatonic triad on that degree; a following "7" adds the diatonic seventh,
    // "^" forces a major third (the raised V of a minor key); ":n" makes it last n beats.
    ChordSpan parseChord(const std::string& token) const;
    // Space-separated tokens; a token without a length lasts one bar of four beats.
    std::vector<ChordSpan> parseProgression(const std::string& text) const;
};

// The chord's notes in close position inside [low, low + 12).
std::vector<int> voicing(const Chord& chord, int low);
// The chord tone `index` counted upwards from `low`: 0 the lowest, pcs.size() the lowest an
// octave up, and so on.
int chordTone(const Chord& chord, int low, int index);

}  // namespace trackgen

/*
 * Turns chord tokens into pitch classes, and pitch classes into MIDI notes above a chosen floor.
 * parseProgression hands each token to parseChord, which stacks scale thirds through degreePc and
 * leaves startBeat for its caller to fill in. voicing and chordTone then place the resulting Chord
 * in a register without needing the Key.
 */
#include "scripts/trackgen/Harmony.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace trackgen {

namespace {
constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
constexpr int kDorian[] = {0, 2, 3, 5, 7, 9, 10};

// The % operator keeps the sign of v, so a second turn is needed: wrap(-1, 12) is 11, not -1.
int wrap(int v, int m) { return ((v % m) + m) % m; }
}  // namespace

int Key::degreePc(int degree) const {
    const int* scale = mode == Mode::Major ? kMajor : mode == Mode::Minor ? kMinor : kDorian;
    return wrap(tonicPc + scale[wrap(degree, 7)], 12);
}

bool Key::inScale(int pc) const {
    for (int d = 0; d < 7; ++d)
        if (degreePc(d) == wrap(pc, 12)) return true;
    return false;
}

// An off-scale note moves down first, even when the steps go up: in C major, 61 with one step
// becomes 60 and then 62.
int Key::stepScale(int midi, int steps) const {
    while (!inScale(midi)) --midi;
    const int dir = steps >= 0 ? 1 : -1;
    for (int moved = 0; moved != steps;) {
        midi += dir;
        if (inScale(midi)) moved += dir;
    }
    return midi;
}

ChordSpan Key::parseChord(const std::string& token) const {
    if (token.empty() || token[0] < '1' || token[0] > '7') throw std::invalid_argument("bad chord token: " + token);
    const int degree = token[0] - '1';
    ChordSpan span;
    span.chord.rootPc = degreePc(degree);
    span.chord.pcs = {degreePc(degree), degreePc(degree + 2), degreePc(degree + 4)};
    for (std::size_t i = 1; i < token.size(); ++i) {
        const char c = token[i];
        if (c == '7') {
            span.chord.pcs.push_back(degreePc(degree + 6));
        } else if (c == '^') {
            // pcs[1] is the third whether '7' comes before or after '^', because the seventh is
            // appended at the end.
            span.chord.pcs[1] = wrap(span.chord.rootPc + 4, 12);
        } else if (c == ':') {
            span.beats = std::stod(token.substr(i + 1));
            break;
        } else {
            throw std::invalid_argument("bad chord token: " + token);
        }
    }
    return span;
}

std::vector<ChordSpan> Key::parseProgression(const std::string& text) const {
    std::vector<ChordSpan> spans;
    std::istringstream in(text);
    double beat = 0.0;
    for (std::string token; in >> token;) {
        auto span = parseChord(token);
        span.startBeat = beat;
        beat += span.beats;
        spans.push_back(span);
    }
    return spans;
}

std::vector<int> voicing(const Chord& chord, int low) {
    std::vector<int> notes;
    // Each pitch class lands on its first occurrence at or above low: 0, 4, 7 over 55 give 60, 64,
    // 55, hence the sort.
    for (int pc : chord.pcs) notes.push_back(low + wrap(pc - low, 12));
    std::sort(notes.begin(), notes.end());
    return notes;
}

int chordTone(const Chord& chord, int low, int index) {
    const auto base = voicing(chord, low);
    const int n = static_cast<int>(base.size());
    // index must not be negative and the chord must have notes, since n is the divisor.
    return base[index % n] + 12 * (index / n);
}

}  // namespace trackgen

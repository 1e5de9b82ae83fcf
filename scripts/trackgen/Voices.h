#pragma once

// The instruments: each renders one note, mono, from its own oscillators, noise and filters.
#include <vector>

#include "scripts/trackgen/Rng.h"

namespace trackgen {

enum class Voice {
    // drums
    Kick, Snare, Clap, Rim, HatClosed, HatOpen, Shaker, Crash, Tom,
    // pitched
    SubBass, SynthBass, FunkBass, AcousticBass, EPiano, Piano, Guitar, Pad, Strings, Choir,
    Lead, SquareLead, Bell, Brass, Organ, PowerGuitar, Mallet, PluckSynth, Flute,
};

bool isDrum(Voice v);

// Renders a note of `midi` (fractional allowed) held for `holdSecs`, at velocity 0..1, into
// `out` (replaced): the attack starts at out[0]; the release tail follows the hold.
void renderNote(Voice voice, double midi, double velocity, double holdSecs, Rng& rng, std::vector<float>& out);

}  // namespace trackgen

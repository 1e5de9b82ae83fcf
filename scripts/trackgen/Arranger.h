#pragma once

// Turns a recipe into notes and the notes into a stereo mix (before mastering).
#include <vector>

#include "scripts/trackgen/Dsp.h"
#include "scripts/trackgen/Recipe.h"

namespace trackgen {

struct NoteEvent {
    double timeSecs = 0.0;
    double holdSecs = 0.0;
    double midi = 60.0;
    double velocity = 0.8;
};

// The notes of one part over the whole song, in time order. Throws std::invalid_argument when
// the form does not fit the song's length with one to three bars left for the closing chord.
std::vector<NoteEvent> arrangePart(const Recipe& recipe, const Part& part);

// Every part rendered, mixed through its bus and the room; recipe.lengthSecs long.
Stereo renderMix(const Recipe& recipe);

}  // namespace trackgen

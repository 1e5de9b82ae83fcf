/*
 * Turns a recipe into stereo sound in two stages. arrangePart lays the form's sections end to end,
 * reads each part's pattern against the chords sounding at that beat, adds a closing chord and
 * returns notes sorted by time. renderMix synthesises those notes part by part on one reused bus,
 * then adds each bus to the mix and to a shared reverb send. Random choices come from generators
 * seeded by the recipe, and kick parts are arranged twice: once for their times, which drive the
 * ducking, and once for their sound.
 */
#include "scripts/trackgen/Arranger.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace trackgen {

namespace {

// A step is a quarter of a beat and a bar has four beats; the divisions by 4.0 and products with
// 4.0 below rest on this.
constexpr int kStepsPerBar = 16;
constexpr double kEndingTailSecs = 0.5;  // the closing chord rings at least this long

// The % operator keeps the sign of a negative value: -28 % 12 is -4, and adding 12 gives 8.
int wrap12(int v) { return ((v % 12) + 12) % 12; }

// An unlisted character gives 0.0, which arrangePart's add raises to its floor of 0.05, so the
// note is still emitted, very quietly.
double charVelocity(char c) {
    switch (c) {
    case 'X': return 1.0;
    case 'x': return 0.8;
    case 'o': return 0.55;
    case 'g': return 0.3;
    default: return 0.0;
    }
}

// Where each section starts, and how the song is timed.
struct Timing {
    const Recipe& r;
    double stepSecs() const { return r.beatSecs() / 4.0; }
    // Swing delays odd steps by a fraction of a step. With beats of 0.5 s and swing 0.2, step 3
    // falls at 0.375 + 0.025 = 0.4 s.
    double stepTime(int bar, int step) const {
        double t = bar * r.barSecs() + step * stepSecs();
        if (step % 2 == 1) t += r.swing * stepSecs();
        return t;
    }
};

// One section placed in the song, with its parsed chord loop. It refers to the Section inside the
// recipe, so the recipe must outlive it.
struct SectionView {
    const Section& section;
    int index;
    int startBar;
    std::vector<ChordSpan> chords;
    double progressionBeats;

    // The progression loops until the section ends: with 8 beats of chords, beat 13 looks up beat
    // 5. The last chord covers a beat that rounding puts in no span.
    const ChordSpan& spanAt(double beatInSection) const {
        const double b = std::fmod(beatInSection, progressionBeats);
        for (const auto& s : chords)
            if (b >= s.startBeat && b < s.startBeat + s.beats) return s;
        return chords.back();
    }
    const Chord& chordAt(double beat) const { return spanAt(beat).chord; }
    // The chord after the one sounding at `beat`.
    const Chord& nextChord(double beat) const {
        const auto& s = spanAt(beat);
        const double into = std::fmod(beat, progressionBeats) - s.startBeat;
        // Goes back to the start of the current span and on by its length. With two 4-beat chords,
        // beat 6 leads to 6 - 2 + 4 = 8, which wraps to the first chord. The answer stays in this
        // section's loop, even just before another section.
        return chordAt(beat - into + s.beats);
    }
    int endStep() const { return section.bars * kStepsPerBar; }
};

std::vector<SectionView> sectionsOf(const Recipe& r) {
    std::vector<SectionView> views;
    int bar = 0;
    for (std::size_t i = 0; i < r.form.size(); ++i) {
        const auto& s = r.form[i];
        auto chords = r.key.parseProgression(s.chords);
        if (chords.empty()) throw std::invalid_argument("section without chords: " + s.name);
        // One loop lasts until its last chord ends. This must be read before the chords are moved
        // into the view.
        const double beats = chords.back().startBeat + chords.back().beats;
        views.push_back({s, static_cast<int>(i), bar, std::move(chords), beats});
        bar += s.bars;
    }
    return views;
}

bool plays(const Section& s, const Part& p) { return s.layers.find(p.letter) != std::string::npos; }

// Steps from `step` to the next step that is not a hold, within the section.
int heldSteps(const std::string& pattern, int step, int endStep) {
    const int len = static_cast<int>(pattern.size());
    // Counts the onset itself, then the holds after it, wrapping round the pattern: "x--." from
    // step 0 gives 3.
    int n = 1;
    while (step + n < endStep && pattern[(step + n) % len] == '-') ++n;
    return n;
}

int bassNote(const Part& p, const Chord& chord, const Chord& next, char c) {
    // The lowest root at or above p.low: with low 28 and root class 0 this is 28 + 8 = 36.
    const int root = p.low + wrap12(chord.rootPc - p.low);
    // Semitones from the root up to the chord's i-th pitch class, or the fallback when the chord
    // has too few: a triad has no index 3, so '7' plays 10 semitones up.
    auto interval = [&](std::size_t i, int fallback) {
        return i < chord.pcs.size() ? wrap12(chord.pcs[i] - chord.rootPc) : fallback;
    };
    switch (c) {
    case '8': return root + 12;
    case '5': return root + interval(2, 7);
    case '3': return root + interval(1, 4);
    case '7': return root + interval(3, 10);
    case 'a': {
        // An approach note one semitone below the next chord's root; it lands on p.low - 1 when
        // that root is p.low.
        const int target = p.low + wrap12(next.rootPc - p.low);
        return target == root ? root - 1 : target - 1;
    }
    default: return root;
    }
}

// A melody for one section: a two-bar rhythm motif answered by a varied second pair of bars;
// strong beats and long notes land on chord tones, the notes between step through the scale.
std::vector<NoteEvent> melody(const Recipe& r, const Part& p, const SectionView& sv) {
    const auto colon = p.pattern.find(':');
    // The pattern reads as notes per bar, then an optional density: "8:0.6" gives an onset grid of
    // 2 steps and density 0.6.
    const int grid = std::max(1, 16 / std::stoi(p.pattern.substr(0, colon)));
    const double density = colon == std::string::npos ? 0.5 : std::stod(p.pattern.substr(colon + 1));
    // Sections that share a name draw the same random sequence, so a repeated section brings its
    // rhythm back. Rhythm is drawn before pitch, and an extra draw anywhere changes the choices
    // after it.
    Rng rng(r.seed ^ hashText(sv.section.name.c_str()) ^ (static_cast<std::uint64_t>(p.letter) << 40));

    // One bar's onsets (steps); `ending` keeps the last quarter free for a held note.
    auto makeBar = [&](bool ending) {
        std::vector<int> onsets;
        // In an ending bar the loop tries only the first 8 of the 16 steps, leaving room for the
        // held note.
        const int last = ending ? 8 : kStepsPerBar;
        for (int s = 0; s < last; s += grid) {
            // Half-bar steps are favoured over other beats, and beats over the steps between.
            // Density 0.6 gives chances of 0.81, 0.6 and 0.39; the cap of 0.95 leaves even dense
            // bars some gaps.
            const double weight = s % 8 == 0 ? 1.35 : s % 4 == 0 ? 1.0 : 0.65;
            if (rng.chance(std::min(0.95, density * weight))) onsets.push_back(s);
        }
        if (onsets.empty()) onsets.push_back(0);
        if (onsets.size() < 2 && last > 4) onsets.push_back(std::max(onsets[0] + grid, 4));
        return onsets;
    };
    // Four bars of rhythm: A, A-end, A, B-end; every phrase ends on a held note.
    const auto barA = makeBar(false);
    const auto endA = makeBar(true);
    const auto endB = makeBar(true);
    const std::vector<int>* phrase[4] = {&barA, &endA, &barA, &endB};

    std::vector<int> onsets;  // section steps
    for (int bar = 0; bar < sv.section.bars; ++bar)
        for (int s : *phrase[bar % 4]) onsets.push_back(bar * kStepsPerBar + s);

    Timing timing{r};
    std::vector<NoteEvent> out;
    const int mid = (p.low + p.high) / 2;
    // Never emitted: it is only the pitch from which the first note's leap or step is measured.
    int prev = chordTone(sv.chordAt(0), mid - 6, 1);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const int step = onsets[i];
        const int barInPhrase = (step / kStepsPerBar) % 4;
        // True for the last onset in the second and fourth bar of each four-bar group.
        const bool phraseEnd = (barInPhrase % 2 == 1) && (i + 1 == onsets.size() || onsets[i + 1] / kStepsPerBar != step / kStepsPerBar);
        const int nextStep = i + 1 < onsets.size() ? onsets[i + 1] : sv.endStep();
        int lengthSteps = nextStep - step;
        // A closing note stops two steps before the bar line for a breath: from step 24 it lasts
        // at most 32 - 2 - 24 = 6 steps.
        if (phraseEnd) lengthSteps = std::min(lengthSteps, (step / kStepsPerBar + 1) * kStepsPerBar - 2 - step);
        const double beat = step / 4.0;
        const Chord& chord = sv.chordAt(beat);
        const bool strong = step % 8 == 0 || lengthSteps >= 4 || phraseEnd;
        // Rise through the first half of each two-bar phrase, fall through the second.
        const int direction = (step % 32) < 16 ? 1 : -1;
        int pitch = prev;
        if (strong) {
            double best = -1.0;
            for (int n = p.low; n <= p.high; ++n) {
                if (std::find(chord.pcs.begin(), chord.pcs.end(), wrap12(n)) == chord.pcs.end()) continue;
                // A phrase may close only on the chord's first two pitch classes.
                if (phraseEnd && wrap12(n) != chord.pcs[0] && wrap12(n) != chord.pcs[1]) continue;
                const int leap = n - prev;
                // Near tones win more often, and moves in the phrase's direction get a bonus: a
                // leap of 3 scores 0.55 with it and 0.37 against it, while staying scores 1. The
                // random factor then lets others win. With no candidate in range, the previous
                // pitch stays.
                double w = std::exp(-std::abs(leap) / 3.0) * (leap * direction > 0 ? 1.5 : 1.0) + 1e-6;
                w *= 0.5 + rng.uniform();
                if (w > best) best = w, pitch = n;
            }
        } else {
            const double roll = rng.uniform();
            // 60% take one scale step onward, 25% two, 8% one step back, and the rest repeat the
            // note.
            const int steps = roll < 0.6 ? direction : roll < 0.85 ? 2 * direction : roll < 0.93 ? -direction : 0;
            pitch = r.key.stepScale(prev, steps);
            // Turning back from the previous note keeps the pitch in the scale, which clamping to
            // the range's edge might not.
            if (pitch > p.high) pitch = r.key.stepScale(prev, -1);
            if (pitch < p.low) pitch = r.key.stepScale(prev, 1);
        }
        prev = pitch;
        NoteEvent e;
        e.timeSecs = timing.stepTime(sv.startBar + step / kStepsPerBar, step % kStepsPerBar);
        e.holdSecs = lengthSteps * timing.stepSecs() * 0.92;
        e.midi = pitch;
        e.velocity = (strong ? 0.9 : 0.75) + 0.06 * rng.bipolar();
        out.push_back(e);
    }
    return out;
}

}  // namespace

int Recipe::formBars() const {
    int bars = 0;
    for (const auto& s : form) bars += s.bars;
    return bars;
}

std::vector<NoteEvent> arrangePart(const Recipe& r, const Part& p) {
    const int available = static_cast<int>(std::floor((r.lengthSecs - kEndingTailSecs) / r.barSecs()));
    // The form must leave one to three whole bars for the close. For 60 s with 2 s bars,
    // floor(59.5 / 2) = 29 bars fit, so the form may have 26 to 28.
    const int ending = available - r.formBars();
    if (ending < 1 || ending > 3)
        throw std::invalid_argument(r.title + ": the form has " + std::to_string(r.formBars()) + " bars; " +
                                    std::to_string(available) + " fit, with 1 to 3 left for the close");
    const auto views = sectionsOf(r);
    Timing timing{r};
    Rng human(r.seed ^ (static_cast<std::uint64_t>(p.letter) * 0x9E37ULL));
    std::vector<NoteEvent> events;
    auto add = [&](double t, double hold, double midi, double vel) {
        // Small timing and level drift: a fixed grid at fixed levels sounds like a test signal.
        const double jitter = (isDrum(p.voice) ? 0.0015 : 0.004) * human.bipolar();
        // Time is kept from going negative because renderMix converts it to an unsigned sample
        // index.
        events.push_back({std::max(0.0, t + jitter), hold, midi, std::clamp(vel * (1.0 + 0.07 * human.bipolar()), 0.05, 1.0)});
    };

    for (const auto& sv : views) {
        if (!plays(sv.section, p)) continue;
        const int len = std::max<int>(1, static_cast<int>(p.pattern.size()));
        // A fill leads only into a section with a different name; the last section and
        // back-to-back repeats get none.
        const bool fillHere = r.fills && p.voice == Voice::Snare && sv.index + 1 < static_cast<int>(views.size()) &&
                              views[sv.index + 1].section.name != sv.section.name;
        switch (p.role) {
        case Role::Crash:
            if (sv.index > 0) add(timing.stepTime(sv.startBar, 0), 0.0, p.low, 0.9);
            break;
        case Role::Pad:
            for (double beat = 0.0; beat < sv.section.bars * 4.0 - 1e-9;) {
                const auto& span = sv.spanAt(beat);
                const double into = std::fmod(beat, sv.progressionBeats) - span.startBeat;
                // A chord is cut at the section's end: 3-beat chords over 8 beats last 3, 3 and 2.
                const double beats = std::min(span.beats - into, sv.section.bars * 4.0 - beat);
                const double t = sv.startBar * r.barSecs() + beat * r.beatSecs();
                for (int n : voicing(span.chord, p.low)) add(t, beats * r.beatSecs() * 0.98, n, 0.7);
                beat += beats;
            }
            break;
        case Role::Lead:
            for (const auto& e : melody(r, p, sv)) add(e.timeSecs, e.holdSecs, e.midi, e.velocity);
            break;
        default:
            for (int step = 0; step < sv.endStep(); ++step) {
                const int bar = sv.startBar + step / kStepsPerBar;
                const int inBar = step % kStepsPerBar;
                const double t = timing.stepTime(bar, inBar);
                // The pattern restarts with each section and then loops by its own length, so 32
                // characters span two bars.
                char c = p.pattern[step % len];
                if (fillHere && step >= sv.endStep() - 8) {
                    // The last half bar before a new section: a rising snare run.
                    static constexpr char kFill[] = "o.o.oxxX";
                    c = kFill[step - (sv.endStep() - 8)];
                }
                if (c == '.' || c == '-') continue;
                const double beat = step / 4.0;
                const Chord& chord = sv.chordAt(beat);
                const double hold = heldSteps(p.pattern, step, sv.endStep()) * timing.stepSecs() * 0.92;
                if (p.role == Role::Drum) {
                    add(t, 0.0, p.low, charVelocity(c));
                } else if (p.role == Role::Bass) {
                    add(t, hold, bassNote(p, chord, sv.nextChord(beat), c), inBar % 4 == 0 ? 0.9 : 0.75);
                } else if (p.role == Role::Comp) {
                    std::vector<int> notes;
                    if (p.power) {
                        const int root = p.low + wrap12(chord.rootPc - p.low);
                        notes = {root, root + 7, root + 12};
                    } else {
                        notes = voicing(chord, p.low);
                    }
                    for (int n : notes) add(t, hold, n, charVelocity(c));
                } else if (p.role == Role::Strum) {
                    auto notes = voicing(chord, p.low);
                    // Puts a bass root in the octave below p.low in front. The voicing's lowest
                    // note is then notes[1], which the next line doubles an octave up.
                    notes.insert(notes.begin(), p.low - 12 + wrap12(chord.rootPc - (p.low - 12)));
                    notes.push_back(notes[1] + 12);
                    const bool down = c == 'd';
                    // A downstroke sounds all the notes from the bottom; any other stroke sounds
                    // three from the top down. Each follows the last by 11 ms.
                    const std::size_t count = down ? notes.size() : 3;
                    for (std::size_t k = 0; k < count; ++k) {
                        const std::size_t idx = down ? k : notes.size() - 1 - k;
                        add(t + 0.011 * k, hold, notes[idx], down ? 0.8 : 0.55);
                    }
                } else if (p.role == Role::Arp && c >= '0' && c <= '9') {
                    add(t, hold, chordTone(chord, p.low, c - '0'), inBar % 4 == 0 ? 0.9 : 0.7);
                }
            }
            break;
        }
    }

    // The close: the tonic chord held to the end by what played last, one kick and crash.
    const auto& last = views.back();
    const double t = r.formBars() * r.barSecs();
    // The check on the form leaves at least a bar and 0.5 s after t, so the hold lasts at least a
    // bar and 0.2 s.
    const double hold = r.lengthSecs - t - 0.3;
    const Chord tonic = r.key.parseChord("1").chord;
    const bool lastPlays = plays(last.section, p);
    switch (p.role) {
    case Role::Crash:
        add(t, 0.0, p.low, 0.9);
        break;
    case Role::Drum:
        if (lastPlays && p.voice == Voice::Kick) add(t, 0.0, p.low, 1.0);
        break;
    case Role::Bass:
        if (lastPlays) add(t, hold, p.low + wrap12(tonic.rootPc - p.low), 0.9);
        break;
    case Role::Lead:
        if (lastPlays) add(t, hold * 0.7, chordTone(tonic, (p.low + p.high) / 2 - 6, 0), 0.8);
        break;
    default:
        if (lastPlays)
            for (int n : voicing(tonic, p.low)) add(t, hold, n, 0.8);
        break;
    }
    // Drift, strum offsets and chords leave the events out of time order.
    std::sort(events.begin(), events.end(), [](const NoteEvent& a, const NoteEvent& b) { return a.timeSecs < b.timeSecs; });
    return events;
}

Stereo renderMix(const Recipe& r) {
    const auto total = static_cast<std::size_t>(std::llround(r.lengthSecs * kRateHz));
    Stereo mix(total), send(total);

    std::vector<double> kicks;
    // Kick times are gathered before any mixing, since a ducked part may come before the kick in
    // the recipe.
    for (const auto& p : r.parts)
        if (p.voice == Voice::Kick)
            for (const auto& e : arrangePart(r, p)) kicks.push_back(e.timeSecs);
    std::sort(kicks.begin(), kicks.end());

    Rng noteRng(r.seed * 31 + 7);
    std::vector<float> note;
    Stereo bus(total);  // one for all parts: fresh pages for each would cost more than the synthesis
    for (const auto& p : r.parts) {
        std::fill(bus.left.begin(), bus.left.end(), 0.0F);
        std::fill(bus.right.begin(), bus.right.end(), 0.0F);
        // Constant-power panning: the centre gives both sides 0.707, and -1 gives the left 1 and
        // the right 0.
        const double angle = (std::clamp(p.pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
        const float gl = static_cast<float>(std::cos(angle)), gr = static_cast<float>(std::sin(angle));
        for (const auto& e : arrangePart(r, p)) {
            Rng rng = noteRng.fork(static_cast<std::uint64_t>(e.timeSecs * 1000.0) + static_cast<std::uint64_t>(e.midi));
            renderNote(p.voice, e.midi, e.velocity, e.holdSecs, rng, note);
            const auto start = static_cast<std::size_t>(std::llround(e.timeSecs * kRateHz));
            for (std::size_t i = 0; i < note.size() && start + i < total; ++i) {
                bus.left[start + i] += note[i] * gl;
                bus.right[start + i] += note[i] * gr;
            }
        }
        // Drive works on the part's summed notes before its gain, so changing gainDb alters the
        // level but not the amount of drive.
        if (p.driveAmount > 0.0)
            for (std::size_t i = 0; i < total; ++i) {
                bus.left[i] = static_cast<float>(drive(bus.left[i], p.driveAmount));
                bus.right[i] = static_cast<float>(drive(bus.right[i], p.driveAmount));
            }
        if (p.widthMs > 0.0) {
            const auto d = static_cast<std::size_t>(p.widthMs * kRateHz / 1000.0);
            // Delays the right channel in place. Copying from the end backwards reads each sample
            // before it is overwritten; the first d samples are then silenced.
            for (std::size_t i = total; i-- > d;) bus.right[i] = bus.right[i - d];
            std::fill(bus.right.begin(), bus.right.begin() + static_cast<long>(std::min(d, total)), 0.0F);
        }
        const double gain = dbGain(p.gainDb);
        // Moves only forward through the sorted kicks, so it starts again for each part.
        std::size_t k = 0;
        for (std::size_t i = 0; i < total; ++i) {
            double g = gain;
            if (p.duck > 0.0) {
                // Sidechain pump: dip after each kick and swell back, as dance mixes do.
                const double t = static_cast<double>(i) / kRateHz;
                while (k + 1 < kicks.size() && kicks[k + 1] <= t) ++k;
                // With duck 0.8 the gain falls to 0.2 of its value at the kick and is back to
                // about 0.71 after 90 ms.
                if (!kicks.empty() && kicks[k] <= t) g *= 1.0 - p.duck * std::exp(-(t - kicks[k]) / 0.09);
            }
            const float l = static_cast<float>(bus.left[i] * g), rr = static_cast<float>(bus.right[i] * g);
            mix.left[i] += l;
            mix.right[i] += rr;
            // The send is taken after gain and ducking, so the reverb follows both.
            send.left[i] += static_cast<float>(l * p.reverb);
            send.right[i] += static_cast<float>(rr * p.reverb);
        }
    }
    // The one room runs after the loop, once the send holds every part's share.
    Reverb room(r.roomSize, r.roomDamp);
    room.process(send, mix, static_cast<float>(r.roomWet));
    return mix;
}

}  // namespace trackgen

/*
 * Builds the song list as plain data; no notes or sound are made here. Small helpers fill in a
 * Part for one kind of role, and each song function sets the Recipe's general fields, then its
 * parts, then a form whose sections refer back to those parts by letter. That link is only a
 * matter of spelling, so a letter changed in r.parts must also change in the layers strings of the
 * same song. recipes() gathers the results in a list that is built once.
 */
#include "scripts/trackgen/Recipe.h"

// The ten songs. Patterns are sixteen steps a bar; sections name their parts by letter.
namespace trackgen {

namespace {

using enum Voice;

// Designated initialisers must follow the order in which Part declares its members, and those left
// out keep Part's defaults. Only the tom in theBombs passes its own low; the other drums take 45.
Part drum(char letter, Voice v, const char* pattern, double gainDb, double pan = 0.0, double reverb = 0.08, int low = 45) {
    return Part{.letter = letter, .role = Role::Drum, .voice = v, .pattern = pattern, .gainDb = gainDb, .pan = pan,
                .reverb = reverb, .low = low};
}

// With `using enum Voice`, the bare name Crash is the voice, so the role of the same name needs
// its prefix. The pattern stays empty because section starts place the hits, not steps.
Part crash(char letter, double gainDb) {
    return Part{.letter = letter, .role = Role::Crash, .voice = Crash, .gainDb = gainDb, .pan = 0.2, .reverb = 0.2};
}

// Here low comes before pan and reverb, while drum() takes it last. Numbers in the wrong order
// would still convert, so check the position when moving a part between the two helpers. Pads pass
// an empty pattern, as they follow the chords.
Part tonal(char letter, Role role, Voice v, const char* pattern, double gainDb, int low, double pan = 0.0,
           double reverb = 0.15, double widthMs = 0.0) {
    return Part{.letter = letter, .role = role, .voice = v, .pattern = pattern, .gainDb = gainDb, .pan = pan,
                .reverb = reverb, .low = low, .widthMs = widthMs};
}

// Both ends of the melody's range must be given: 64 and 79, for example, leave it 15 semitones.
// Pan keeps its default of 0, so a lead sits in the centre.
Part lead(char letter, Voice v, const char* pattern, double gainDb, int low, int high, double reverb, double widthMs = 0.0) {
    return Part{.letter = letter, .role = Role::Lead, .voice = v, .pattern = pattern, .gainDb = gainDb,
                .reverb = reverb, .low = low, .high = high, .widthMs = widthMs};
}

// Taking the part by value lets this wrap the temporary that tonal() returns.
Part ducked(Part p, double depth) {
    p.duck = depth;
    return p;
}

Recipe goesLikeThis() {
    // At 108 bpm a sixteenth lasts 60 / 108 / 4 = 0.139 s, so a swing of 0.1 delays every second
    // one by about 14 ms.
    Recipe r{.row = 1, .title = "Goes Like This", .artist = "Brassmoth", .style = "funk-pop", .lengthSecs = 112,
             .bpm = 108, .key = {4, Mode::Dorian}, .swing = 0.1, .seed = 0x1001};
    // The bass pattern has a '7' step, which asks for a seventh; every chord in this song's form
    // carries one. The bass floor of 28 is an E, the same pitch class as the tonic 4.
    r.parts = {
        drum('k', Kick, "X.....x...X..x..", 0),
        drum('s', Snare, "....X..g.g..X..g", -3, 0.05),
        drum('h', HatClosed, "xoxoXoxoxoxoXoxo", -13, 0.3),
        crash('y', -10),
        tonal('b', Role::Bass, FunkBass, "R..R..8.R.5..7.a", -3, 28),
        tonal('c', Role::Comp, EPiano, "..x...x...x..x..", -8, 57, -0.25, 0.15),
        tonal('r', Role::Comp, Brass, "X-.......x-.X...", -12, 62, 0.2, 0.2),
        tonal('o', Role::Pad, Organ, "", -17, 55, 0.0, 0.2, 12),
        lead('l', SquareLead, "8:0.55", -8, 64, 79, 0.25, 12),
    };
    // "17" is degree 1 with its seventh, not seventeen. In E Dorian "47" gives 9, 1, 4, 7: the
    // scale's 9 puts the third on 1, where the minor scale's 8 would put it on 0.
    const char* verse = "17 47";
    const char* chorus = "37 47 57 17";
    r.form = {{"intro", 4, verse, "khbc"},         {"verse", 8, verse, "kshbcl"},  {"chorus", 8, chorus, "kshybcrol"},
              {"verse", 8, verse, "kshbcl"},       {"chorus", 8, chorus, "kshybcrol"}, {"bridge", 4, "27 57 37 47", "kshbco"},
              {"chorus", 8, chorus, "kshybcrol"}};
    return r;
}

Recipe goneAway() {
    Recipe r{.row = 2, .title = "Gone Away", .artist = "Lowlantern", .style = "ambient downtempo", .lengthSecs = 126,
             .bpm = 84, .key = {2, Mode::Minor}, .swing = 0.05, .fills = false, .seed = 0x2002,
             .roomSize = 0.85, .roomDamp = 0.5, .roomWet = 1.2};
    r.parts = {
        drum('k', Kick, "X......x..X.....", -2),
        drum('s', Snare, "....x.......x...", -8, 0.0, 0.35),
        drum('h', Shaker, "..o...o...o...ox", -14, -0.3, 0.2),
        drum('t', HatClosed, "x.x.x.x.x.x.x.x.", -18, 0.3, 0.2),
        tonal('b', Role::Bass, SubBass, "R-------....5-..", -4, 38),
        tonal('p', Role::Pad, Pad, "", -10, 50, 0.0, 0.5, 15),
        tonal('e', Role::Arp, Bell, "0..2..4..1..3...", -14, 62, 0.35, 0.6),
        lead('l', Flute, "8:0.35", -9, 62, 77, 0.5),
    };
    // Each of these progressions adds up to 32 beats, which is one pass through an eight-bar
    // section. Four-bar sections get the first 16 beats: 1 and 6 in the intro, and 6, 7 and 1 in
    // the breakdown, so the cut falls between chords.
    const char* a = "1:8 6:8 3:8 7:8";
    const char* b = "6:4 7:4 1:8 4:4 7:4 3:8";
    r.form = {{"intro", 4, a, "pe"},      {"a", 8, a, "kshbpe"}, {"b", 8, b, "kshtbpel"},
              {"breakdown", 4, b, "pl"},  {"a", 8, a, "kshtbpe"}, {"b", 8, b, "kshtbpel"}};
    return r;
}

Recipe iDontKnowWhy() {
    Recipe r{.row = 3, .title = "I Don't Know Why", .artist = "Quillmoor", .style = "acoustic folk", .lengthSecs = 98,
             .bpm = 100, .key = {7, Mode::Major}, .seed = 0x3003, .roomSize = 0.45};
    r.parts = {
        drum('k', Kick, "X.......x.......", -4),
        drum('s', Rim, "....x.......x...", -8, -0.1),
        drum('h', Shaker, "oxoxoxoxoxoxoxox", -17, 0.35),
        tonal('b', Role::Bass, AcousticBass, "R.......5...R.5.", -4, 40),
        tonal('g', Role::Strum, Guitar, "d...d.u...u.d.u.", -6, 55, -0.3, 0.15),
        tonal('f', Role::Arp, Guitar, "0.1.2.3.4.3.2.1.", -7, 50, 0.3, 0.2),
        lead('l', Flute, "8:0.5", -8, 67, 81, 0.3),
    };
    // In G major these four chords have the roots 7, 2, 4 and 0. At one bar each, they go round
    // twice in eight bars.
    const char* verse = "1 5 6 4";
    const char* chorus = "4 1 5 6";
    // No section names both guitar parts: the picked 'f' plays in the intro and verses, the
    // strummed 'g' in the choruses and outro.
    r.form = {{"intro", 4, verse, "f"},        {"verse", 8, verse, "fbks"},    {"chorus", 8, chorus, "gbkshl"},
              {"verse", 8, verse, "fbksl"},    {"chorus", 8, chorus, "gbkshl"}, {"outro", 2, "4 5", "gb"}};
    return r;
}

Recipe paradise() {
    Recipe r{.row = 4, .title = "Paradise", .artist = "Coralwire", .style = "tropical house", .lengthSecs = 120,
             .bpm = 104, .key = {5, Mode::Major}, .seed = 0x4004, .roomSize = 0.6};
    // The kick falls on steps 0, 4, 8 and 12, about 0.58 s apart at 104 bpm, and that is the time
    // the ducked bass and pad have to recover between dips.
    r.parts = {
        drum('k', Kick, "X...X...X...X...", -1),
        drum('c', Clap, "....X.......X...", -7, 0.0, 0.2),
        drum('h', HatOpen, "..x...x...x...x.", -15, 0.2),
        drum('s', Shaker, "o.x.o.x.o.x.o.xo", -16, -0.3),
        crash('y', -11),
        ducked(tonal('b', Role::Bass, SubBass, "R-.R-.R-R-.R-.5-", -3, 29), 0.5),
        ducked(tonal('p', Role::Pad, Pad, "", -12, 53, 0.0, 0.4, 12), 0.6),
        tonal('m', Role::Arp, Mallet, "0.2.1.3.2.4.3.1.", -10, 65, 0.25, 0.3),
        lead('l', PluckSynth, "8:0.6", -8, 65, 81, 0.3, 10),
    };
    const char* main = "6 4 1 5";
    // With four one-bar chords, main runs twice in an eight-bar section and four times in the
    // sixteen-bar drop.
    r.form = {{"intro", 8, main, "pmh"},        {"build", 8, main, "kbpmhs"}, {"drop", 16, main, "kcyhsbpml"},
              {"break", 8, "4 1 5 6", "pl"},    {"drop", 8, main, "kcyhsbpml"}};
    return r;
}

Recipe sayItLikeItIs() {
    // The swing of 0.2 at 90 bpm delays every second sixteenth by about 33 ms, a fifth of 0.167 s.
    Recipe r{.row = 5, .title = "Say It Like It Is", .artist = "Dustmeter / Inkwell Kollektiv", .style = "boom-bap beat",
             .lengthSecs = 104, .bpm = 90, .key = {0, Mode::Minor}, .swing = 0.2, .seed = 0x5005, .roomSize = 0.35};
    r.parts = {
        drum('k', Kick, "X......X..X.....", 0),
        drum('s', Snare, "....X.......X...", -1, 0.0, 0.12),
        drum('h', HatClosed, "x.o.x.o.x.o.x.oo", -13, 0.25),
        tonal('b', Role::Bass, SynthBass, "R-......R..5-...", -3, 36),
        tonal('e', Role::Comp, EPiano, "X--.....o--.....", -7, 55, -0.2, 0.25),
        tonal('v', Role::Pad, Strings, "", -17, 60, 0.0, 0.3, 10),
        lead('l', Bell, "8:0.45", -11, 67, 82, 0.3),
    };
    // In C minor a plain "57" would be 7, 10, 2, 5. The '^' replaces the 10 with 11, a note
    // outside the scale and one semitone below the tonic.
    const char* verse = "17 47 67 5^7";
    const char* hook = "47 5^7 17 67";
    r.form = {{"intro", 4, verse, "eh"},       {"verse", 8, verse, "kshbe"},  {"hook", 8, hook, "kshbevl"},
              {"verse", 8, verse, "kshbel"},   {"hook", 8, hook, "kshbevl"}};
    return r;
}

Recipe theBombs() {
    Recipe r{.row = 6, .title = "The Bombs", .artist = "Gravelkite", .style = "cinematic rock", .lengthSecs = 91,
             .bpm = 120, .key = {4, Mode::Minor}, .seed = 0x6006, .roomSize = 0.75};
    Part guitarL = tonal('g', Role::Comp, PowerGuitar, "x-x-x-x-x-x-x-x-", -10, 40, -0.5, 0.1);
    guitarL.power = true;
    guitarL.driveAmount = 5.0;
    // The copy is taken after power and driveAmount are set, so both guitars share them. They also
    // share the letter 'g', which therefore brings in the pair. Only the pan and the 9 ms delay,
    // about 397 samples, tell them apart.
    Part guitarR = guitarL;
    guitarR.pan = 0.5;
    guitarR.widthMs = 9.0;
    // The tom's last argument, 43, is its pitch. Guitars and bass strike on the same even steps
    // and hold through the odd ones.
    r.parts = {
        drum('k', Kick, "X.......X.X.....", 0),
        drum('s', Snare, "....X.......X...", -1, 0.0, 0.25),
        drum('h', HatClosed, "x.x.x.x.x.x.x.x.", -13, 0.2),
        drum('t', Tom, "X.......X...X.x.", -5, -0.2, 0.3, 43),
        crash('y', -9),
        guitarL,
        guitarR,
        tonal('b', Role::Bass, SynthBass, "R-R-R-R-R-R-R-R-", -5, 28),
        tonal('v', Role::Pad, Strings, "", -11, 52, 0.0, 0.45, 10),
        tonal('o', Role::Pad, Choir, "", -14, 57, 0.0, 0.5),
        lead('l', Lead, "4:0.6", -9, 64, 79, 0.35),
    };
    const char* verse = "1 6 3 7";
    const char* chorus = "6 7 1 5";
    // "4 4 5 5" parses into four one-bar spans; "4:8 5:8" would cover the same four bars with two
    // longer ones.
    r.form = {{"intro", 4, verse, "tvo"},       {"verse", 8, verse, "kshbgv"},  {"build", 4, "4 4 5 5", "ktsbgvo"},
              {"chorus", 8, chorus, "kshybgvol"}, {"verse", 8, verse, "kshbgvl"}, {"chorus", 8, chorus, "kshybgvol"},
              {"outro", 2, "6 7", "vot"}};
    return r;
}

Recipe tonightAgain() {
    Recipe r{.row = 7, .title = "Tonight Again", .artist = "Nightlamp (feat. Glasswing Choir)", .style = "synthwave",
             .lengthSecs = 122, .bpm = 100, .key = {9, Mode::Minor}, .seed = 0x7007, .roomSize = 0.8};
    // The arpeggio digits count chord tones upwards from 57. For the A minor chord, 0, 1 and 2 are
    // 57, 60 and 64, and 3 is the lowest again an octave up, 69.
    r.parts = {
        drum('k', Kick, "X...X...X...X...", -1),
        drum('s', Snare, "....X.......X...", -2, 0.0, 0.45),
        drum('h', HatClosed, "xoxoxoxoxoxoxoxo", -16, 0.25),
        crash('y', -11),
        tonal('b', Role::Bass, SynthBass, "R.8.R.8.R.8.R.8.", -4, 33),
        tonal('a', Role::Arp, SquareLead, "0120312031203120", -14, 57, 0.3, 0.3, 12),
        tonal('p', Role::Pad, Pad, "", -11, 52, 0.0, 0.45, 14),
        tonal('c', Role::Pad, Choir, "", -11, 60, 0.0, 0.5),
        lead('l', Lead, "8:0.5", -7, 64, 81, 0.35, 10),
    };
    const char* verse = "1 6 3 7";
    // The 5 has no '^' here, so it stays the scale's own minor chord: 4, 7, 11.
    const char* chorus = "4 5 3 6";
    r.form = {{"intro", 8, verse, "pa"},         {"verse", 8, verse, "kshbpl"},   {"chorus", 8, chorus, "kshybpacl"},
              {"verse", 8, verse, "kshbpal"},    {"chorus", 8, chorus, "kshybpacl"}, {"bridge", 4, "4 4 5 5", "pcb"},
              {"outro", 4, verse, "kshbpa"}};
    return r;
}

Recipe twoThings() {
    Recipe r{.row = 8, .title = "Two Things", .artist = "Coralwire", .style = "indie pop", .lengthSecs = 101,
             .bpm = 118, .key = {2, Mode::Major}, .seed = 0x8008, .roomSize = 0.5};
    // The picked guitar is 'g' and the strummed one 'G', so the case of a letter in the layers
    // strings decides which of them a section names.
    r.parts = {
        drum('k', Kick, "X.....X...X.....", -1),
        drum('s', Snare, "....X.......X...", -2, 0.0, 0.15),
        drum('h', HatClosed, "x.x.x.x.x.x.x.x.", -13, 0.2),
        drum('t', Shaker, "oxoxoxoxoxoxoxox", -17, -0.35),
        tonal('b', Role::Bass, FunkBass, "R.R.R.R.R.R.5.5.", -4, 38),
        tonal('g', Role::Arp, Guitar, "0.1.2.1.3.1.2.1.", -8, 57, -0.3, 0.2),
        tonal('G', Role::Strum, Guitar, "d.d.d.dud.d.dud.", -8, 52, 0.3, 0.15),
        tonal('o', Role::Pad, Organ, "", -16, 55, 0.0, 0.2, 10),
        lead('l', Bell, "8:0.5", -10, 69, 86, 0.3),
    };
    const char* verse = "1 5 6 4";
    // These are the verse's four chords in another order, starting from the fourth degree.
    const char* chorus = "4 1 5 6";
    r.form = {{"intro", 4, verse, "g"},         {"verse", 8, verse, "kshbgl"},  {"chorus", 8, chorus, "kshtbGol"},
              {"verse", 8, verse, "kshbgl"},    {"chorus", 8, chorus, "kshtbGol"}, {"bridge", 4, "2 4 1 5", "bgo"},
              {"chorus", 8, chorus, "kshtbGol"}};
    return r;
}

Recipe wildfire() {
    Recipe r{.row = 9, .title = "Wildfire", .artist = "Emberloop", .style = "dance", .lengthSecs = 115, .bpm = 124,
             .key = {5, Mode::Minor}, .seed = 0x9009, .roomSize = 0.6};
    // The bass starts on steps 2, 6, 10 and 14, halfway between the kicks on 0, 4, 8 and 12. The
    // pad dips deepest at 0.7, the chord hits least at 0.3.
    r.parts = {
        drum('k', Kick, "X...X...X...X...", 0),
        drum('c', Clap, "....X.......X...", -5, 0.0, 0.2),
        drum('h', HatOpen, "..x...x...x...x.", -13, 0.2),
        drum('t', HatClosed, "x.xxx.xxx.xxx.xx", -18, -0.25),
        crash('y', -10),
        ducked(tonal('b', Role::Bass, SynthBass, "..R-..R-..R-..R-", -3, 29), 0.6),
        ducked(tonal('p', Role::Pad, Pad, "", -11, 53, 0.0, 0.35, 14), 0.7),
        ducked(tonal('r', Role::Comp, Lead, "x..x..x...x..x..", -12, 60, 0.0, 0.3, 10), 0.3),
        tonal('a', Role::Arp, PluckSynth, "0.1.2.0.1.2.0.1.", -13, 65, 0.3, 0.25),
        lead('l', Lead, "8:0.6", -8, 65, 82, 0.3),
    };
    // In F minor the '^' turns the chord on 5 from 0, 3, 7 into 0, 4, 7.
    const char* main = "1 6 7 5^";
    // Section lengths are multiples of main's four bars, so the last drop of twelve ends on a
    // complete third round.
    r.form = {{"intro", 8, main, "kth"},        {"build", 8, main, "kthbpa"},   {"drop", 16, main, "kcyhtbprl"},
              {"break", 8, "4 6 7 1", "pl"},    {"build", 4, main, "kbpa"},     {"drop", 12, main, "kcyhtbprl"}};
    return r;
}

Recipe wouldItMatter() {
    Recipe r{.row = 10, .title = "Would It Matter", .artist = "Stillkeys", .style = "piano ballad", .lengthSecs = 133,
             .bpm = 68, .key = {3, Mode::Major}, .fills = false, .seed = 0xA00A, .roomSize = 0.7};
    // Digits count from the lowest chord tone, which need not be the root. For the E flat chord
    // over a floor of 43 the tones are 43, 46 and 51, so 0 plays the third of the chord and 4 is
    // 46 + 12 = 58.
    r.parts = {
        tonal('a', Role::Arp, Piano, "0.2.4.2.3.2.4.2.", -6, 43, -0.15, 0.35),
        tonal('b', Role::Bass, Piano, "R-------5-------", -6, 31, -0.1, 0.3),
        lead('l', Piano, "8:0.45", -4, 65, 82, 0.35),
        tonal('v', Role::Pad, Strings, "", -16, 55, 0.0, 0.5, 12),
        drum('k', Kick, "X.......x.......", -8),
        drum('s', Rim, "....x.......x...", -12),
    };
    const char* verse = "1 5 6 4";
    const char* chorus = "4 5 3 6";
    // The form has 36 bars of 3.53 s, about 127 s. That leaves roughly 6 s of the 133, or 1.7
    // bars, for the closing chord.
    r.form = {{"intro", 4, verse, "ab"},        {"verse", 8, verse, "abl"},  {"chorus", 8, chorus, "ablvks"},
              {"verse", 8, verse, "ablk"},      {"chorus", 8, chorus, "ablvks"}};
    return r;
}

}  // namespace

const std::vector<Recipe>& recipes() {
    // A local static is built on the first call, once even if several threads arrive together, and
    // the reference stays valid until the program exits. The order here must match the row numbers
    // set in the song functions, so that row n sits at index n - 1.
    static const std::vector<Recipe> all = {goesLikeThis(), goneAway(),  iDontKnowWhy(), paradise(),  sayItLikeItIs(),
                                            theBombs(),     tonightAgain(), twoThings(),  wildfire(), wouldItMatter()};
    return all;
}

}  // namespace trackgen

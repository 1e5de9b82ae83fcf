// trackgen: composes and renders one of the built-in library's songs to an MP3 file.
//
//     trackgen --row 3 --output "I Don't Know Why - Quillmoor.mp3"
//
// Everything is made here from oscillators, noise and filters; the same row always gives the
// same samples.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "scripts/trackgen/Arranger.h"
#include "scripts/trackgen/Mastering.h"
#include "scripts/trackgen/Mp3File.h"
#include "scripts/trackgen/Recipe.h"

int main(int argc, char** argv) {
    int row = 0;
    const char* output = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--row") == 0) row = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--output") == 0) output = argv[i + 1];
    }
    const auto& all = trackgen::recipes();
    if (row < 1 || row > static_cast<int>(all.size()) || !output) {
        std::fprintf(stderr, "usage: trackgen --row 1..%zu --output FILE.mp3\n", all.size());
        return 2;
    }
    try {
        const auto& recipe = all[static_cast<std::size_t>(row - 1)];
        auto mix = trackgen::renderMix(recipe);
        const auto loudness = trackgen::master(mix);
        trackgen::writeMp3(output, mix, recipe.title, recipe.artist);
        std::printf("trackgen: %s - %s: %.1f LUFS, peak %.2f dBFS\n", recipe.title.c_str(), recipe.artist.c_str(),
                    loudness.integratedLufs, loudness.samplePeakDbfs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trackgen: %s\n", e.what());
        return 1;
    }
    return 0;
}

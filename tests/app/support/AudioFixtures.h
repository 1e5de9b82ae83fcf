#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Sound files made by the ffmpeg command-line tool's aevalsrc generator, and a way to run the
// tool and its ffprobe for checks. Each file is written under a temporary name beside its target
// and renamed over it. Failures throw std::runtime_error with the tool's error text.
namespace corvinelle::testsupport {

struct GeneratedAudio {
    // One aevalsrc expression per channel, channel 0 first: "0.5", "0.1*sin(2*PI*440*t)",
    // "if(lt(n,100),1.5,-2)" (n counts frames, t seconds).
    std::vector<std::string> channels = {"0"};
    int sampleRate = 44100;
    double seconds = 1.0;
    // An encoder name; the container follows the target's extension. "pcm_f32le" with ".wav"
    // keeps the expressions' values exactly; "aac" with ".m4a" makes an AAC track.
    std::string codec = "pcm_f32le";
};

void writeGeneratedAudio(const std::filesystem::path& target, const GeneratedAudio& audio);

// Runs a program found on PATH with the arguments and returns what it wrote to its standard
// output; throws with its error output when it cannot start or exits other than 0.
std::string runProgram(const std::vector<std::string>& argv);

}  // namespace corvinelle::testsupport

#pragma once

// The source lengths of the project's videos: the files added one by one and every video under
// the added folders (hidden files and folders skipped, as the folder import does). The engine
// plans a video clip from the length the model hands it; the clip length rules read the same
// lengths, so that neither probes a file again on the main thread.
//
// Threads: scan() reads the file system and probes files for seconds: call it off the main
// thread. It warms the media-kind table for every path it tests, under the path's normal form.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvinelle::model::VideoLengthScan {

// By the normal form of each video's path (the engine's asset path), its length in seconds; 0
// for a video whose length cannot be read. Folders that cannot be read give nothing.
std::map<std::string, double> scan(const std::vector<std::filesystem::path>& files,
                                   const std::vector<std::filesystem::path>& folders);

// The lengths worth telling the engine: above 0.05 s.
std::map<std::string, double> sendable(const std::map<std::string, double>& lengths);

}  // namespace corvinelle::model::VideoLengthScan

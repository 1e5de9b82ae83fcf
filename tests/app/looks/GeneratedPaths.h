#pragma once

#include <string>
#include <vector>

namespace corvinelle::looks::testing {

// About a thousand asset paths of the shapes a timeline holds: numbered camera files, folders
// with spaces, non-ASCII names, a video, and the empty text.
inline std::vector<std::string> generatedPaths() {
    std::vector<std::string> paths{""};
    for (int i = 0; i < 400; ++i) paths.push_back("/photos/IMG_" + std::to_string(1000 + i) + ".JPG");
    for (int i = 0; i < 300; ++i) {
        paths.push_back("/home/ana/Pictures/Trip " + std::to_string(i % 7) + "/photo-" + std::to_string(i) +
                        ".heic");
    }
    for (int i = 0; i < 200; ++i) {
        paths.push_back("/media/Caf\xC3\xA9 " + std::to_string(i) + "/\xE5\x86\x99\xE7\x9C\x9F.png");
    }
    for (int i = 0; i < 100; ++i) paths.push_back("/videos/clip" + std::to_string(i) + ".mov");
    return paths;
}

}  // namespace corvinelle::looks::testing

#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What a media file holds, read through libavformat: container, length, streams with their
// sizes and rotation, and the container's tags. Callers never see FFmpeg types.
//
// Threads: every function may be called from any thread at once; nothing is shared but FFmpeg's
// log level, set once. probe() and hasVideoTrack(path) read the file and may block for as long
// as the file system takes (a slow disk, a network mount): call them off the main thread.
namespace corvinelle::platform::media {

enum class Depth {
    Streams,  // the container header only (reads the stream list of most formats in one go)
    Full,     // also reads packets until every stream's size and length are known
};

enum class StreamKind { Video, Audio, Subtitle, Data, Attachment, Unknown };

struct StreamInfo {
    StreamKind kind = StreamKind::Unknown;
    int codedWidth = 0;  // as stored; 0 when the header does not say
    int codedHeight = 0;
    int displayWidth = 0;  // after rotation and the pixel aspect ratio
    int displayHeight = 0;
    int rotationDegrees = 0;  // clockwise turn to show the frame upright: 0, 90, 180 or 270
    bool attachedPicture = false;  // cover art, not a moving picture
};

struct ProbeInfo {
    std::string demuxer;  // libavformat's short name, e.g. "mov,mp4,m4a,3gp,3g2,mj2", "image2"
    double durationSecs = 0.0;  // the container's, else the longest stream's; 0 when unknown
    std::vector<StreamInfo> streams;
    std::map<std::string, std::string> tags;  // the container's, keys as stored
};

// None when the path is not a regular file (after following links), or FFmpeg cannot open it.
// Pipes and devices are refused because opening one blocks until a writer appears.
// Blocks on the file: call off the main thread.
std::optional<ProbeInfo> probe(const std::filesystem::path& path, Depth depth);

// A moving picture: a video stream that is not cover art, in a container that is not a
// still-image or text-art reader (so a JPEG, an animated GIF or a text file is not a movie, nor
// a song with a cover).
bool hasVideoTrack(const ProbeInfo& info);

// probe(path, Depth::Streams) and the test above; false when the probe fails.
// Blocks on the file: call off the main thread.
bool hasVideoTrack(const std::filesystem::path& path);

}  // namespace corvinelle::platform::media

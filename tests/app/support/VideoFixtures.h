#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Small media files written through libavcodec and libavformat for tests: movies, stills, an
// animated GIF and a song with cover art. Each writer takes the container by name, so a file
// needs no extension; each throws std::runtime_error with FFmpeg's message when a step fails.
namespace corvinelle::testsupport {

struct VideoClipSpec {
    int width = 64;
    int height = 48;
    int fps = 25;
    int frameCount = 25;
    // Written as the stream's display matrix with av_display_rotation_set, whose angle turns
    // the picture clockwise for display: 90 gives the matrix a phone writes for a portrait clip
    // (which av_display_rotation_get, counting the other way, reads as -90). 0 writes no matrix.
    double displayRotationDegrees = 0.0;
    std::string container = "mp4";  // a libavformat muxer name: "mp4", "mov", "mpegts", ...
    std::vector<std::pair<std::string, std::string>> tags;  // container metadata
};

// MPEG-4 Part 2 video (the native encoder), a moving pattern so frames differ.
void writeVideoClip(const std::filesystem::path& path, const VideoClipSpec& spec = {});

// A single JPEG picture (the native MJPEG encoder); also returned as bytes.
std::vector<std::uint8_t> encodeJpeg(int width, int height);
void writeJpegImage(const std::filesystem::path& path, int width = 32, int height = 24);

// A single PNG picture.
void writePngImage(const std::filesystem::path& path, int width = 32, int height = 24);

// An animated GIF of several different frames (the native GIF encoder and muxer).
void writeAnimatedGif(const std::filesystem::path& path, int width = 32, int height = 24,
                      int frames = 4);

// Mono AAC in an M4A ("ipod" muxer) with a JPEG cover picture as an attached-picture stream.
void writeAudioWithCover(const std::filesystem::path& path, double secs = 0.2);

}  // namespace corvinelle::testsupport

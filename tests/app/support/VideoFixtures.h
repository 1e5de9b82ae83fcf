#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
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

// How each upright picture of a bar-code clip is stored in the file.
enum class StoredTurn {
    Upright,
    TurnedClockwise,         // a quarter turn clockwise: a 64x48 picture is stored 48x64
    TurnedCounterClockwise,  // as a phone stores a portrait clip
    HalfTurn,
    MirroredLeftRight,
};

// H.264 (libx264) whose frame k shows k modulo 256 as a bar code: a mid-grey band over the top
// quarter and, below it, eight full-height vertical stripes, the most significant bit on the
// left, white for 1 and black for 0. The band tells up from down, the bit order left from right.
struct BarCodeClipSpec {
    int width = 64;  // of the upright picture
    int height = 48;
    int fps = 30;
    int frameCount = 90;
    int keyFrameInterval = 250;  // no other key frames: scene-cut detection is off
    int bFrames = 3;
    StoredTurn stored = StoredTurn::Upright;
    // The stream's display matrix: av_display_rotation_set's angle (which counts clockwise),
    // then av_display_matrix_flip(m, 1, 0) when mirrored. Written when either is set. A picture
    // stored turned clockwise shows upright with -90: the matrix that "ffmpeg -i in -c copy
    // -metadata:s:v:0 rotate=90" writes (ffprobe: rotation=90).
    double displayRotationDegrees = 0.0;
    bool displayMirrorLeftRight = false;
    int sampleAspectNum = 1;  // of the stored pixels
    int sampleAspectDen = 1;
    bool indexAtFront = true;  // MP4 "faststart": a copy cut short still has its index
    std::string container = "mp4";
    // Fresh grain (±16) over the grey band in every frame, so that decoding costs about what a
    // camera's clip does; the band still reads as grey.
    bool grainyBand = false;
};
void writeBarCodeClip(const std::filesystem::path& path, const BarCodeClipSpec& spec = {});

// The number an upright bar-code frame of any size shows; none when the picture is not a bar
// code the right way up (no grey band on top, or a stripe neither clearly white nor black).
std::optional<int> readBarCode(const QImage& image);

// Cuts an MP4 file halfway through its media data ("mdat"), as an interrupted copy leaves it;
// with the index in front the frames before the cut stay readable. Throws without "mdat".
void cutMediaDataInHalf(const std::filesystem::path& path);

// An H.264 clip of one flat colour given as 8-bit Y, Cb, Cr, tagged with a colour matrix
// (or untagged) and a range.
enum class ColourMatrix { Untagged, Bt601, Bt709 };
struct ColourClipSpec {
    int width = 64;
    int height = 48;
    int y = 100, cb = 90, cr = 200;
    ColourMatrix matrix = ColourMatrix::Untagged;
    bool fullRange = false;
    int frameCount = 2;
};
void writeColourClip(const std::filesystem::path& path, const ColourClipSpec& spec);

// A single JPEG picture (the native MJPEG encoder); also returned as bytes.
std::vector<std::uint8_t> encodeJpeg(int width, int height);
void writeJpegImage(const std::filesystem::path& path, int width = 32, int height = 24);

// A single PNG picture.
void writePngImage(const std::filesystem::path& path, int width = 32, int height = 24);

// An animated GIF of several different frames (the native GIF encoder and muxer).
void writeAnimatedGif(const std::filesystem::path& path, int width = 32, int height = 24,
                      int frames = 4);

// A 4 s H.264 clip (64x48, 25 fps) with an AAC track holding a 1 kHz tone, or silence, made by
// the ffmpeg tool; the picture's track is no longer than the sound's.
enum class ClipSound { Tone1kHz, Silence };
void writeSoundingClip(const std::filesystem::path& path, ClipSound sound);

// Mono AAC in an M4A ("ipod" muxer) with a JPEG cover picture as an attached-picture stream.
void writeAudioWithCover(const std::filesystem::path& path, double secs = 0.2);

}  // namespace corvinelle::testsupport

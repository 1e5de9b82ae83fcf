#include "app/platform/media/VideoFrameReader.h"

#include "app/platform/media/FfmpegCommon.h"
#include "app/platform/media/MediaError.h"
#include "app/platform/media/MediaProbe.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/mman.h>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace corvinelle::platform::media {
namespace {

// A frame starts "at or before" a time when it starts no more than this after it, so that k/30
// in double lands on frame k. A coarse time base (Matroska counts milliseconds) rounds start
// times by up to half a tick, which widens the tolerance to that.
constexpr double kTimeToleranceSecs = 1e-6;
// Without an index nothing says where key frames lie; skipping a long way ahead still beats
// decoding every frame in between.
constexpr double kSeekAheadWithoutIndexSecs = 2.0;
constexpr int kMaxDecoderThreads = 4;
// Untagged pictures this tall are HD and use BT.709; smaller ones BT.601.
constexpr int kHdLines = 720;
// Seeks that land after the wanted time step back this many times before going to the start.
constexpr int kMaxSeekRetries = 8;
// Times are clamped to about 30 years before they become stream ticks, so that no conversion
// from double to integer can overflow.
constexpr double kFarthestSecs = 1e9;

// Frame images of several MB come and go at the frame rate. Fresh memory costs the kernel a
// fault and a zeroed page every 4 KB, which for a cache filling with 1080p frames takes longer
// than decoding them. Large frames therefore live in their own mappings, backed by transparent
// huge pages where the system allows, and a few released mappings wait for the next frames.
class FrameMemory {
public:
    static FrameMemory& shared() {
        static auto* memory = new FrameMemory;  // never destroyed: images may outlive statics
        return *memory;
    }

    QImage image(int width, int height, QImage::Format format) {
        const qsizetype bytesPerLine = static_cast<qsizetype>(width) * 4;
        const std::size_t bytes = static_cast<std::size_t>(bytesPerLine) * height;
        if (bytes < kMinBytes) return QImage(width, height, format);
        const std::size_t capacity = (bytes + kPage - 1) / kPage * kPage;
        auto* block = take(capacity);
        if (!block) return QImage(width, height, format);  // no mapping: the ordinary allocator
        return QImage(static_cast<uchar*>(block->data), width, height, bytesPerLine, format,
                      &FrameMemory::release, block);
    }

private:
    static constexpr std::size_t kMinBytes = std::size_t{1} << 20;
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kMaxKeptBytes = std::size_t{64} << 20;

    struct Block {
        void* data;
        std::size_t capacity;
    };

    Block* take(std::size_t capacity) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if ((*it)->capacity != capacity) continue;
                Block* block = *it;
                kept_.erase(it);
                keptBytes_ -= capacity;
                return block;
            }
        }
        void* data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) return nullptr;
        madvise(data, capacity, MADV_HUGEPAGE);  // a hint; refused where huge pages are off
        return new Block{data, capacity};
    }

    static void release(void* info) {
        auto* block = static_cast<Block*>(info);
        FrameMemory& memory = shared();
        {
            std::lock_guard lock(memory.mutex_);
            if (memory.keptBytes_ + block->capacity <= kMaxKeptBytes) {
                memory.kept_.push_back(block);
                memory.keptBytes_ += block->capacity;
                return;
            }
        }
        munmap(block->data, block->capacity);
        delete block;
    }

    std::mutex mutex_;
    // -- guarded by mutex_
    std::vector<Block*> kept_;
    std::size_t keptBytes_ = 0;
};

std::atomic<std::int64_t> gFramesDecoded{0};
std::atomic<std::int64_t> gFramesConverted{0};
std::atomic<std::int64_t> gSeeks{0};
std::atomic<std::int64_t> gOpenReaders{0};

// The linear part of the display matrix as a quarter turn with an optional mirror. A stored
// pixel (x, y) shows at (a·x + c·y, b·x + d·y) up to a shift: the row-vector form of the matrix
// (and of QTransform), in y-down picture coordinates.
struct Orientation {
    int a = 1, b = 0, c = 0, d = 1;
    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    bool sideways() const { return a == 0; }
};

// The probe's reading: av_display_rotation_get counts counter-clockwise, so its negation
// rounded to a quarter turn is the clockwise turn that shows the picture upright. A matrix
// with a negative determinant also mirrors; as a flip of the stored rows before that turn, it
// reproduces the matrix exactly (a plain left-right flip reads as a half turn after a vertical
// flip).
Orientation orientationOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return {};
    int32_t m[9];
    std::memcpy(m, data, sizeof m);
    const double ccw = av_display_rotation_get(m);
    if (!std::isfinite(ccw)) return {};
    const long quarters = std::lround(-ccw / 90.0);
    const int clockwise = static_cast<int>(((quarters % 4) + 4) % 4) * 90;

    Orientation o;
    switch (clockwise) {
        case 90: o = {0, 1, -1, 0}; break;
        case 180: o = {-1, 0, 0, -1}; break;
        case 270: o = {0, -1, 1, 0}; break;
        default: break;
    }
    const double det = static_cast<double>(m[0]) * m[4] - static_cast<double>(m[1]) * m[3];
    if (det < 0) {
        o.c = -o.c;
        o.d = -o.d;
    }
    return o;
}

QImage oriented(const QImage& src, const Orientation& o) {
    const int w = src.width(), h = src.height();
    QImage out = FrameMemory::shared().image(o.sideways() ? h : w, o.sideways() ? w : h, src.format());
    if (out.isNull()) throw MediaError("out of memory for a " + std::to_string(w) + "x" +
                                       std::to_string(h) + " frame");
    // The shift that brings the turned corners back to (0, 0).
    const int tx = (o.a < 0 ? -o.a * (w - 1) : 0) + (o.c < 0 ? -o.c * (h - 1) : 0);
    const int ty = (o.b < 0 ? -o.b * (w - 1) : 0) + (o.d < 0 ? -o.d * (h - 1) : 0);
    auto* dst = reinterpret_cast<uint32_t*>(out.bits());
    const qsizetype dstStride = out.bytesPerLine() / 4;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x)
            dst[(o.b * x + o.d * y + ty) * dstStride + (o.a * x + o.c * y + tx)] = row[x];
    }
    return out;
}

bool isFullRangeFormat(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
           f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

struct Frame {
    FramePtr av;
    int64_t rawPts = 0;  // stream ticks, as the demuxer counts them
    double secs = 0.0;   // from the container's start
    bool atStreamStart = false;  // nothing of the stream lies before it
    explicit operator bool() const { return av != nullptr; }
};

}  // namespace

struct VideoFrameReader::Impl {
    std::filesystem::path path;

    // -- the open file and decoder
    InputPtr input;
    CodecPtr codec;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    double tickSecs = 0.0;      // one stream tick in seconds
    double toleranceSecs = kTimeToleranceSecs;
    int64_t startTs = 0;        // the container's start, in stream ticks
    int64_t firstIndexTs = 0;   // where an unmoved cursor stands, in stream ticks
    // How far a key frame's decode time precedes its presentation time when frames are
    // reordered (B-frames). Index entries and seeks count decode times; requests count
    // presentation times.
    int64_t reorderTicks = 0;
    Orientation orientation;
    PacketPtr packet;
    bool usable = true;  // false after a failed reopen

    // -- the cursor
    Frame last;    // the frame the last request returned
    Frame ahead;   // the frame that ended the last search: the first after the requested time
    std::optional<int64_t> newestPts;  // of the frame decoded most recently
    bool nextIsStreamStart = true;
    bool draining = false;
    bool ended = false;
    uint64_t lastGeneration = 0;  // changes whenever `last` does

    // -- conversion of `last`
    ScalerPtr scaler;
    struct ScalerKey {
        int width = 0, height = 0, format = -1, outWidth = 0, outHeight = 0, space = -1;
        bool fullRange = false;
        bool operator==(const ScalerKey&) const = default;
    } scalerKey;
    QImage converted;
    uint64_t convertedGeneration = 0;
    int convertedMaxDimension = 0;

    Stats stats;

    explicit Impl(std::filesystem::path p) : path(std::move(p)) { open(); }

    void open() {
        std::error_code ec;
        // A FIFO or device would block the opening thread for good.
        if (!std::filesystem::is_regular_file(path, ec))
            throw MediaError("not a regular file: " + path.string());
        checkAv(openLocalInput(path, input), "open");
        if (avformat_find_stream_info(input.get(), nullptr) < 0 && input->nb_streams == 0)
            throw MediaError("no streams in " + path.string());

        // The track the probe counts as the movie: the first video stream that is not cover
        // art, in a container that is not a still-image reader.
        ProbeInfo info;
        info.demuxer = input->iformat && input->iformat->name ? input->iformat->name : "";
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* s = input->streams[i];
            StreamInfo si;
            si.kind = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? StreamKind::Video
                                                                     : StreamKind::Unknown;
            si.attachedPicture = (s->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
            if (streamIndex < 0 && si.kind == StreamKind::Video && !si.attachedPicture)
                streamIndex = static_cast<int>(i);
            info.streams.push_back(si);
        }
        if (!hasVideoTrack(info) || streamIndex < 0)
            throw MediaError("no video track in " + path.string());
        stream = input->streams[streamIndex];
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (static_cast<int>(i) != streamIndex) input->streams[i]->discard = AVDISCARD_ALL;

        if (stream->time_base.num <= 0 || stream->time_base.den <= 0)
            throw MediaError("no time base for the video of " + path.string());
        tickSecs = av_q2d(stream->time_base);
        toleranceSecs = std::max(kTimeToleranceSecs, tickSecs / 2);
        startTs = input->start_time == AV_NOPTS_VALUE
                      ? 0
                      : av_rescale_q(input->start_time, AV_TIME_BASE_Q, stream->time_base);
        firstIndexTs = startTs;
        reorderTicks = 0;
        if (avformat_index_get_entries_count(stream) > 0) {
            firstIndexTs = avformat_index_get_entry(stream, 0)->timestamp;
            if (stream->start_time != AV_NOPTS_VALUE)
                reorderTicks = std::max<int64_t>(0, stream->start_time - firstIndexTs);
        }
        orientation = orientationOf(stream);

        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            throw MediaError(std::string("no decoder for ") +
                             avcodec_get_name(stream->codecpar->codec_id));
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec) throw MediaError("out of memory for a decoder");
        checkAv(avcodec_parameters_to_context(codec.get(), stream->codecpar), "decoder set-up");
        codec->pkt_timebase = stream->time_base;
        codec->thread_count = std::clamp(QThread::idealThreadCount(), 1, kMaxDecoderThreads);
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        checkAv(avcodec_open2(codec.get(), decoder, nullptr), "open decoder");

        if (!packet) packet.reset(av_packet_alloc());
        if (!packet) throw MediaError("out of memory for a packet");
        resetCursor(true);
    }

    void resetCursor(bool atStart) {
        last = {};
        ahead = {};
        newestPts.reset();
        nextIsStreamStart = atStart;
        draining = false;
        ended = false;
        ++lastGeneration;
    }

    int64_t ticksAt(double secs) const {
        const double ticks = std::clamp(secs, -kFarthestSecs, kFarthestSecs) / tickSecs;
        constexpr double kLimit = 4.0e18;  // inside int64 with room for startTs
        return static_cast<int64_t>(std::llround(std::clamp(ticks, -kLimit, kLimit))) + startTs;
    }

    double secsAt(int64_t ticks) const { return static_cast<double>(ticks - startTs) * tickSecs; }

    Frame makeFrame(FramePtr f) {
        int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = newestPts ? *newestPts + std::max<int64_t>(1, f->pkt_duration) : startTs;
        Frame out{std::move(f), ts, secsAt(ts), nextIsStreamStart};
        nextIsStreamStart = false;
        newestPts = ts;
        ++stats.framesDecoded;
        ++gFramesDecoded;
        return out;
    }

    // The next frame in display order, or none at the end of the readable file. When `landed`
    // is given and empty, it receives the decode time of the first packet read.
    Frame decodeNext(std::optional<int64_t>* landed = nullptr) {
        FramePtr frame(av_frame_alloc());
        if (!frame) throw MediaError("out of memory for a frame");
        for (;;) {
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc >= 0) return makeFrame(std::move(frame));
            if (rc == AVERROR_EOF) {
                ended = true;
                return {};
            }
            if (rc == AVERROR_INVALIDDATA) continue;  // one damaged picture; the next may decode
            if (rc != AVERROR(EAGAIN)) checkAv(rc, "decode");
            if (draining) {  // a drained decoder that wants input has nothing left
                ended = true;
                return {};
            }

            rc = av_read_frame(input.get(), packet.get());
            if (rc < 0) {
                // The end of the file, or of what is left of a file cut short: drain the
                // frames the decoder still holds.
                draining = true;
                rc = avcodec_send_packet(codec.get(), nullptr);
                // The drain is under way even when this reports a damaged earlier picture.
                if (rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA) checkAv(rc, "decode");
                continue;
            }
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet.get());
                continue;
            }
            if (landed && !*landed)
                *landed = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            rc = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged picture (this one, or an earlier one a decoder thread reports now):
            // the packet was taken and decoding goes on.
            if (rc == AVERROR_INVALIDDATA) continue;
            checkAv(rc, "decode");
        }
    }

    // Jumping ahead pays when a key frame lies between the cursor and the time: decoding from
    // the cursor would have to pass through it anyway.
    bool shouldSkipAhead(double secs) const {
        if (ended) return false;  // the file ended before the time: the last frame answers
        const int64_t cursor = newestPts ? *newestPts : firstIndexTs + reorderTicks;
        if (avformat_index_get_entries_count(stream) > 0) {
            // The last key frame whose picture starts at or before the time.
            const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(
                stream, ticksAt(secs) - reorderTicks, AVSEEK_FLAG_BACKWARD);
            return key && key->timestamp + reorderTicks > cursor;
        }
        return secs - secsAt(cursor) > kSeekAheadWithoutIndexSecs;
    }

    // Moves the cursor so that the next frame (left in `ahead`) starts at or before `secs`, or
    // is the first of the stream. A seek lands on the key frame whose decode time is at or before
    // the wanted time, and with reordered frames its picture may still come after it: then step
    // back before that key frame and try again.
    void seekTo(double secs) {
        // Presentation time: the MP4 reader turns it into a decode time itself. Readers
        // that seek by decode time may land one key frame late and step back below.
        const int64_t wanted = ticksAt(secs);
        const int64_t streamStart = std::min(startTs, firstIndexTs);
        const int64_t oneSecond = std::max<int64_t>(1, std::llround(1.0 / tickSecs));
        int64_t target = wanted;
        for (int attempt = 0;; ++attempt) {
            const bool toStart = target <= streamStart || attempt >= kMaxSeekRetries;
            ++stats.seeks;
            ++gSeeks;
            // Without an index a seek only lands near a time; the start is certain only by
            // opening the file again. The same holds for a file that cannot seek at all.
            if ((toStart && avformat_index_get_entries_count(stream) == 0) ||
                av_seek_frame(input.get(), streamIndex, toStart ? streamStart : target,
                              AVSEEK_FLAG_BACKWARD) < 0) {
                reopen();
                return;
            }
            avcodec_flush_buffers(codec.get());
            resetCursor(toStart);

            std::optional<int64_t> landed;
            Frame first = decodeNext(&landed);
            if (toStart) {
                // Some demuxers (MPEG-TS) land past the first key frame even when asked for
                // the start: compare with the stream's first picture and reopen if so.
                if (first && stream->start_time != AV_NOPTS_VALUE && first.rawPts > stream->start_time) {
                    reopen();
                    return;
                }
                ahead = std::move(first);  // none when nothing decodes: frameAt reports it
                return;
            }
            if (first && first.secs <= secs + toleranceSecs) {
                ahead = std::move(first);
                return;
            }
            // Landed after the time, or past the readable end of a cut file.
            const int64_t from = landed ? std::min(*landed, target) : target;
            const int64_t step = attempt == 0 ? 1 : oneSecond << std::min(attempt - 1, 20);
            target = from > std::numeric_limits<int64_t>::min() + step ? from - step : streamStart;
        }
    }

    void reopen() {
        usable = false;  // until the file has opened again
        scaler.reset();
        scalerKey = {};
        codec.reset();
        input.reset();
        streamIndex = -1;
        stream = nullptr;
        open();
        usable = true;
    }

    QImage frameAt(double secs, int maxDimension) {
        if (!usable) throw MediaError("could not reopen " + path.string());
        if (std::isnan(secs)) secs = 0.0;
        secs = std::clamp(secs, -kFarthestSecs, kFarthestSecs);
        const double limit = secs + toleranceSecs;

        // Still the frame on screen: nothing to decode.
        if (last && limit >= last.secs && (ahead ? limit < ahead.secs : ended))
            return convert(maxDimension);
        if (last && limit < last.secs) {
            if (last.atStreamStart) return convert(maxDimension);  // nothing starts earlier
            seekTo(secs);
        } else if (shouldSkipAhead(secs)) {
            seekTo(secs);
        }

        Frame found;
        if (last && last.secs <= limit) found = std::move(last);
        for (;;) {
            Frame next = ahead ? std::move(ahead) : decodeNext();
            if (!next) break;
            if (next.secs <= limit) {
                found = std::move(next);
                continue;
            }
            if (!found) found = std::move(next);  // the time lies before the first frame
            else ahead = std::move(next);
            break;
        }
        if (!found) throw MediaError("no picture could be decoded from " + path.string());
        last = std::move(found);
        ++lastGeneration;
        return convert(maxDimension);
    }

    QImage convert(int maxDimension) {
        const int limit = std::max(1, maxDimension);
        if (!converted.isNull() && convertedGeneration == lastGeneration &&
            convertedMaxDimension == limit)
            return converted;

        const AVFrame* f = last.av.get();
        if (f->width <= 0 || f->height <= 0) throw MediaError("a frame without a size");
        // Upright size: the stored width stretched by the pixel aspect ratio, then turned.
        int width = f->width;
        const AVRational sar = av_guess_sample_aspect_ratio(input.get(), stream,
                                                             const_cast<AVFrame*>(f));
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
            const double stretched = std::round(width * av_q2d(sar));
            if (stretched >= 1.0 && stretched <= 1 << 20) width = static_cast<int>(stretched);
        }
        const bool sideways = orientation.sideways();
        const int uprightWidth = sideways ? f->height : width;
        const int uprightHeight = sideways ? width : f->height;
        const double scale = std::min({1.0, static_cast<double>(limit) / uprightWidth,
                                       static_cast<double>(limit) / uprightHeight});
        const int outWidth = std::clamp(static_cast<int>(std::lround(uprightWidth * scale)), 1, limit);
        const int outHeight = std::clamp(static_cast<int>(std::lround(uprightHeight * scale)), 1, limit);
        const int scaledWidth = sideways ? outHeight : outWidth;
        const int scaledHeight = sideways ? outWidth : outHeight;

        const auto format = static_cast<AVPixelFormat>(f->format);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        if (!desc) throw MediaError("a frame without a pixel format");
        const bool hasAlpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;

        // Colours: the frame's own matrix and range; untagged HD is BT.709, as players assume,
        // else red and green shift visibly.
        ScalerKey key;
        key.width = f->width;
        key.height = f->height;
        key.format = f->format;
        key.outWidth = scaledWidth;
        key.outHeight = scaledHeight;
        key.space = f->colorspace == AVCOL_SPC_UNSPECIFIED
                        ? (f->height >= kHdLines ? SWS_CS_ITU709 : SWS_CS_DEFAULT)
                        : static_cast<int>(f->colorspace);
        key.fullRange = f->color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(format);
        if (!scaler || !(key == scalerKey)) {
            // AV_PIX_FMT_RGB32 is 0xAARRGGBB in native order: QImage's ARGB32 layout.
            scaler.reset(sws_getContext(f->width, f->height, format, scaledWidth, scaledHeight,
                                        AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!scaler)
                throw MediaError(std::string("cannot convert pixel format ") +
                                 (desc->name ? desc->name : "?"));
            // RGB sources have no matrix and refuse this; that is fine.
            sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(key.space), key.fullRange,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            scalerKey = key;
        }

        // sws writes straight into the image's rows. With an alpha channel it writes straight
        // (unpremultiplied) colour, which the image format is told and then converts.
        QImage scaled = FrameMemory::shared().image(
            scaledWidth, scaledHeight,
            hasAlpha ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied);
        if (scaled.isNull())
            throw MediaError("out of memory for a " + std::to_string(scaledWidth) + "x" +
                             std::to_string(scaledHeight) + " frame");
        uint8_t* dst[4] = {scaled.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {static_cast<int>(scaled.bytesPerLine()), 0, 0, 0};
        if (sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, dst, dstStride) <= 0)
            throw MediaError("frame conversion failed");
        if (hasAlpha) scaled.convertTo(QImage::Format_ARGB32_Premultiplied);

        converted = orientation.identity() ? std::move(scaled) : oriented(scaled, orientation);
        convertedGeneration = lastGeneration;
        convertedMaxDimension = limit;
        ++stats.framesConverted;
        ++gFramesConverted;
        return converted;
    }
};

VideoFrameReader::VideoFrameReader(const std::filesystem::path& path)
    : impl_(std::make_unique<Impl>(path)) {
    ++gOpenReaders;
}

VideoFrameReader::~VideoFrameReader() { --gOpenReaders; }

QImage VideoFrameReader::frameAt(double timeSecs, int maxDimension) {
    return impl_->frameAt(timeSecs, maxDimension);
}

VideoFrameReader::Stats VideoFrameReader::stats() const { return impl_->stats; }

VideoFrameReader::Stats VideoFrameReader::totalStats() {
    return {gFramesDecoded.load(), gFramesConverted.load(), gSeeks.load(), gOpenReaders.load()};
}

}  // namespace corvinelle::platform::media

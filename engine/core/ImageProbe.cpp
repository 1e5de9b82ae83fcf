/*
 * Works out from a file's leading bytes how large its decoded image will be, without decoding any
 * pixels. ImageProbe::probe picks one probe function by the format it is given, and that function
 * reads the source through its own Cursor, checks the signature and collects width, height,
 * channels and sample size. These go to makeHeader, which refuses empty and oversized images and
 * fills the ImageHeader. The BMP and TIFF probes then also check that the pixel data lies within
 * the source. Every refusal goes through fail, which throws, so a returned header has passed its
 * format's checks.
 */
#include "engine/core/ImageProbe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>

#include "engine/core/Error.h"

namespace tessaline {

namespace {

// Being noreturn, it may end a function that returns a value, as in probeWebp and probe.
[[noreturn]] void fail(std::string text) { throw Error::imageDecode(std::move(text)); }

// The four readers below build integers from single bytes, so neither the host's byte order nor
// the alignment of p matters. The caller must have read enough bytes beforehand.
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[1] << 8 | p[0]); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// Reads forward through a source a block at a time, for walks that step over many small
// segments (JPEG markers, PNG chunks).
class Cursor {
public:
    // Keeps a reference, so the source must outlive the cursor.
    explicit Cursor(const ByteSource& src) : src_(src) {}

    // Serves a byte from the buffered block, or refills the block so that it starts at the
    // requested offset. Going forward in small steps therefore costs one read per block, while any
    // step back before base_ costs a new one. In a 6000-byte source, asking for offset 5000 loads
    // the last 1000 bytes. Returns false at or past the end.
    bool byteAt(std::uint64_t offset, std::uint8_t& out) {
        if (offset < base_ || offset >= base_ + filled_) {
            // Tested before the subtraction below, which would wrap for an offset past the end.
            if (offset >= src_.size()) return false;
            filled_ = std::size_t(std::min<std::uint64_t>(block_.size(), src_.size() - offset));
            base_ = offset;
            if (!src_.readAt(base_, block_.data(), filled_)) {
                // The block's content is unknown after a failed read; an empty range makes the
                // next call load again instead of serving it.
                filled_ = 0;
                return false;
            }
        }
        out = block_[std::size_t(offset - base_)];
        return true;
    }

    // Goes byte by byte so that a field may straddle two blocks. On false, out may already be
    // partly written.
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (!byteAt(offset + i, out[i])) return false;
        return true;
    }

private:
    const ByteSource& src_;
    std::array<std::uint8_t, 4096> block_{};
    std::uint64_t base_ = 0;
    std::size_t filled_ = 0;
};

// The common last step of the probes. Width and height come in as 64-bit values so that the range
// checks see them before they are narrowed to 32 bits.
ImageHeader makeHeader(ImageFormat format, std::uint64_t width, std::uint64_t height, std::uint32_t channels,
                       std::uint32_t bytesPerSample) {
    const std::string name(imageFormatName(format));
    if (width == 0 || height == 0) fail(name + " image has no pixels");
    if (width > UINT32_MAX || height > UINT32_MAX) fail(name + " image is too large");
    ImageHeader h;
    h.width = std::uint32_t(width);
    h.height = std::uint32_t(height);
    h.channels = channels;
    h.bytesPerSample = bytesPerSample;
    // Two sides just below 2^32 with 16 channels of 8 bytes come to nearly 2^71, which would wrap
    // in 64 bits and could look small. The product is therefore taken in 128 bits and saturated.
    const unsigned __int128 bytes = (unsigned __int128)width * height * channels * bytesPerSample;
    h.decodedBytes = bytes > UINT64_MAX ? UINT64_MAX : std::uint64_t(bytes);
    // The limit itself is still allowed. For example, 20000 x 10000 x 3 channels x 1 byte is
    // 600000000 bytes, above the 536870912 allowed, and fails.
    if (h.decodedBytes > kMaxDecodedImageBytes)
        fail(name + " image of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
             std::to_string(h.decodedBytes) + " bytes decoded, more than the limit of " +
             std::to_string(kMaxDecodedImageBytes));
    return h;
}

bool isJpegFrameMarker(std::uint8_t m) {
    // SOF0-3, 5-7, 9-11, 13-15; C4 (DHT), C8 (JPG) and CC (DAC) are not frames.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks the markers from the start, stepping over each segment by its length, until the first
// frame header gives the size. Reaching the end of the image or a scan before that is an error.
ImageHeader probeJpeg(const ByteSource& src) {
    Cursor c(src);
    std::uint8_t head[2];
    // Only the start-of-image marker: the decoder accepts stray bytes after it.
    if (!c.read(0, head, 2) || head[0] != 0xFF || head[1] != 0xD8) fail("not a JPEG file");
    std::uint64_t pos = 2;
    for (;;) {
        // Like the decoder, step over stray bytes and fill bytes up to the next marker.
        std::uint8_t b = 0;
        do {
            if (!c.byteAt(pos++, b)) fail("JPEG file ends before its frame header");
        } while (b != 0xFF);
        do {
            if (!c.byteAt(pos++, b)) fail("JPEG file ends before its frame header");
        } while (b == 0xFF);
        if (b == 0x00) continue;  // a stuffed zero is no marker
        if (b == 0xD9) fail("JPEG file has no image");
        if (b == 0xDA) fail("JPEG scan comes before its frame header");
        // These have no length field, so reading one would take the bytes that follow for a
        // length.
        if (b == 0x01 || (b >= 0xD0 && b <= 0xD8)) continue;  // markers without a length
        std::uint8_t len[2];
        if (!c.read(pos, len, 2)) fail("JPEG file ends before its frame header");
        const std::uint16_t length = be16(len);
        // The length counts its own two bytes, so a smaller value cannot be right and would not
        // carry the walk past the length field.
        if (length < 2) fail("corrupt JPEG marker length");
        if (isJpegFrameMarker(b)) {
            std::uint8_t sof[6];
            // Two length bytes and the six read here make 8, the least that holds precision,
            // height, width and component count.
            if (length < 8 || !c.read(pos + 2, sof, 6)) fail("truncated JPEG frame header");
            const std::uint32_t precision = sof[0];
            const std::uint32_t height = be16(sof + 1), width = be16(sof + 3), components = sof[5];
            if (components == 0) fail("JPEG frame has no components");
            // The decoder gives grey, RGB, or four-channel CMYK.
            const std::uint32_t channels = components == 1 ? 1 : components == 4 ? 4 : 3;
            // Samples of more than 8 bits, such as 12, are counted as two bytes each.
            return makeHeader(ImageFormat::Jpeg, width, height, channels, precision > 8 ? 2 : 1);
        }
        // pos stands on the length field, which counts itself, so this lands just after the
        // segment, where the next marker is sought.
        pos += length;
    }
}

// Takes size, depth and colour type from the fixed IHDR chunk, then for colour types 2 and 3 walks
// the later chunks to learn whether transparency adds a channel.
ImageHeader probePng(const ByteSource& src) {
    static constexpr std::uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Cursor c(src);
    std::uint8_t head[33];
    if (!c.read(0, head, 8) || std::memcmp(head, kMagic, 8) != 0) fail("not a PNG file");
    // 33 bytes are the 8-byte signature, 8 bytes of chunk length and type, 13 bytes of IHDR data
    // and a 4-byte checksum. The chunk walk starts right after them.
    if (!c.read(0, head, 33)) fail("truncated PNG header");
    if (be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0) fail("PNG file does not start with IHDR");
    const std::uint32_t width = be32(head + 16), height = be32(head + 20);
    const std::uint32_t depth = head[24], colour = head[25];
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) fail("PNG image size out of range");

    // Colour and palette images gain an alpha channel when a tRNS chunk precedes the data.
    bool transparency = false;
    if (colour == 2 || colour == 3) {
        std::uint64_t pos = 33;
        std::uint8_t chunk[8];
        // Running out of bytes ends the walk without an error and leaves transparency as it
        // stands.
        while (c.read(pos, chunk, 8)) {
            if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) break;
            if (std::memcmp(chunk + 4, "tRNS", 4) == 0) {
                transparency = true;
                break;
            }
            // Skips length, type and checksum (4 bytes each) and the data: a chunk of 13 data
            // bytes advances pos by 25. The sum is 64-bit, so a length near 2^32 cannot wrap it
            // and send the walk backwards.
            pos += 12 + std::uint64_t(be32(chunk));
        }
    }
    std::uint32_t channels = 0;
    switch (colour) {
    case 0: channels = 1; break;
    case 2:
    case 3: channels = transparency ? 4 : 3; break;
    case 4:
    // Grey with alpha (type 4) is counted as four channels, like RGB with alpha (type 6).
    case 6: channels = 4; break;
    default: fail("PNG colour type " + std::to_string(colour) + " is invalid");
    }
    // Palette entries have 8 bits per colour, so type 3 stays at one byte. Depths below 8 also
    // take a whole byte per sample.
    return makeHeader(ImageFormat::Png, width, height, channels, depth == 16 && colour != 3 ? 2 : 1);
}

// Reads either of two header layouts, tells grey from colour by the palette, and finally checks
// that the pixel data is all there, by arithmetic for plain rows and by walking the codes for
// run-length data.
ImageHeader probeBmp(const ByteSource& src) {
    Cursor c(src);
    std::uint8_t head[54] = {};
    if (!c.read(0, head, 2) || head[0] != 'B' || head[1] != 'M') fail("not a BMP file");
    if (!c.read(0, head, 18)) fail("truncated BMP header");
    // The size of the info header tells the layouts apart: 12 means 16-bit sizes and 3-byte
    // palette entries, 40 or more means signed 32-bit sizes and 4-byte entries.
    const std::uint32_t infoSize = le32(head + 14);
    std::uint64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0, coloursUsed = 0, paletteEntry = 4;
    const std::uint64_t pixelsAt = le32(head + 10);
    if (infoSize == 12) {
        if (!c.read(0, head, 26)) fail("truncated BMP header");
        width = le16(head + 18);
        height = le16(head + 20);
        bits = le16(head + 24);
        paletteEntry = 3;
    } else if (infoSize >= 40 && infoSize <= 0x7FFFFFFFu) {
        if (!c.read(0, head, 54)) fail("truncated BMP header");
        const auto w = std::int32_t(le32(head + 18)), h = std::int32_t(le32(head + 22));
        if (w <= 0) fail("BMP width is not positive");
        width = std::uint64_t(w);
        // Widened before the negation, since the lowest 32-bit value has no positive counterpart
        // in 32 bits.
        height = h < 0 ? std::uint64_t(-std::int64_t(h)) : std::uint64_t(h);  // negative: top-down
        bits = le16(head + 28);
        compression = le32(head + 30);
        coloursUsed = le32(head + 46);
    } else {
        fail("unsupported BMP header size " + std::to_string(infoSize));
    }
    // The decoder knows uncompressed, run-length and bit-field layouts only.
    if (compression > 3) fail("unsupported BMP compression " + std::to_string(compression));
    std::uint32_t channels = 3;
    if (bits <= 8) {
        // A palette of greys decodes to one channel.
        const std::uint32_t entries = std::min<std::uint32_t>(coloursUsed ? coloursUsed : 1u << bits, 256);
        bool grey = true;
        for (std::uint32_t i = 0; i < entries && grey; ++i) {
            std::uint8_t e[3];
            // The palette follows the 14-byte file header and the info header. An entry that
            // cannot be read makes the image count as colour, the larger of the two estimates.
            if (!c.read(14 + std::uint64_t(infoSize) + std::uint64_t(i) * paletteEntry, e, 3)) grey = false;
            else grey = e[0] == e[1] && e[1] == e[2];
        }
        channels = grey ? 1 : 3;
    } else if (bits == 32 && compression == 3) {
        channels = 4;  // bit fields may carry alpha
    }
    // Comes before the checks below because it bounds width times height, which keeps rowBytes *
    // height within 64 bits.
    const ImageHeader header = makeHeader(ImageFormat::Bmp, width, height, channels, 1);

    // The decoder would run off the end of a short file; say so before it starts.
    if (compression == 0 || compression == 3) {
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
        // 32 = 4 words, so 16 bytes.
        const std::uint64_t rowBytes = (width * bits + 31) / 32 * 4;
        // The start is checked first so that the subtraction cannot wrap.
        if (pixelsAt > src.size() || rowBytes * height > src.size() - pixelsAt) fail("BMP file is truncated");
    } else if (compression == 1 || compression == 2) {
        // Run-length data: walk the codes up to the end of the bitmap or the last row.
        std::uint64_t pos = pixelsAt, y = 0;
        // y counts the rows finished so far. Each turn moves pos on by at least the two code
        // bytes, so the walk ends at the end of the source at the latest.
        while (y < height) {
            std::uint8_t code[2];
            if (!c.read(pos, code, 2)) fail("BMP file is truncated");
            pos += 2;
            if (code[0] > 0) continue;      // a run of one value
            if (code[1] == 0) ++y;          // end of row
            else if (code[1] == 1) break;   // end of bitmap
            else if (code[1] == 2) {        // move right and down
                std::uint8_t delta[2];
                if (!c.read(pos, delta, 2)) fail("BMP file is truncated");
                pos += 2;
                y += delta[1];
            } else {                        // literal pixels, padded to an even length
                // Compression 1 stores a byte per pixel, compression 2 two pixels per byte. Five
                // literal pixels of the latter take 3 bytes, padded to 4.
                std::uint64_t bytes = compression == 1 ? code[1] : (code[1] + 1u) / 2;
                bytes += bytes & 1;
                if (pos > src.size() || bytes > src.size() - pos) fail("BMP file is truncated");
                pos += bytes;
            }
        }
    }
    return header;
}

// The type of the first chunk decides where the size is: lossy frame, lossless stream or extended
// header.
ImageHeader probeWebp(const ByteSource& src) {
    Cursor c(src);
    std::uint8_t head[30];
    if (!c.read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0)
        fail("not a WebP file");
    // 30 bytes reach the last size byte of the extended header, data[9], and cover the two other
    // layouts as well.
    if (!c.read(0, head, 30)) fail("truncated WebP header");
    // Skips the 12-byte RIFF header and the 8-byte chunk header.
    const std::uint8_t* data = head + 20;
    if (std::memcmp(head + 12, "VP8 ", 4) == 0) {
        if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) fail("corrupt WebP frame header");
        // Only the low 14 bits are the size; the top two hold a scaling hint.
        return makeHeader(ImageFormat::WebP, le16(data + 6) & 0x3FFF, le16(data + 8) & 0x3FFF, 3, 1);
    }
    if (std::memcmp(head + 12, "VP8L", 4) == 0) {
        if (data[0] != 0x2F) fail("corrupt WebP lossless header");
        // One 32-bit word packs width - 1 in bits 0 to 13, height - 1 in bits 14 to 27 and the
        // alpha flag in bit 28. A width of 640 is stored as 639.
        const std::uint32_t bits = le32(data + 1);
        const bool alpha = (bits >> 28) & 1;
        return makeHeader(ImageFormat::WebP, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, alpha ? 4 : 3, 1);
    }
    if (std::memcmp(head + 12, "VP8X", 4) == 0) {
        const bool alpha = data[0] & 0x10;
        // The sides are 24-bit little-endian values, again stored less one.
        const std::uint32_t width = (std::uint32_t(data[4]) | std::uint32_t(data[5]) << 8 | std::uint32_t(data[6]) << 16) + 1;
        const std::uint32_t height = (std::uint32_t(data[7]) | std::uint32_t(data[8]) << 8 | std::uint32_t(data[9]) << 16) + 1;
        return makeHeader(ImageFormat::WebP, width, height, alpha ? 4 : 3, 1);
    }
    fail("unknown WebP chunk");
}

// Reads the first directory, in classic or BigTIFF layout and either byte order, takes the size
// and sample tags from it, and then checks each strip or tile against the size of the source.
ImageHeader probeTiff(const ByteSource& src) {
    Cursor c(src);
    std::uint8_t head[16];
    if (!c.read(0, head, 4)) fail("not a TIFF file");
    const bool little = head[0] == 'I' && head[1] == 'I';
    const bool big = head[0] == 'M' && head[1] == 'M';
    if (!little && !big) fail("not a TIFF file");
    const auto u16 = [&](const std::uint8_t* p) -> std::uint64_t { return little ? le16(p) : be16(p); };
    const auto u32 = [&](const std::uint8_t* p) -> std::uint64_t { return little ? le32(p) : be32(p); };
    const auto u64 = [&](const std::uint8_t* p) -> std::uint64_t {
        // u32 returns 64 bits, so the shift by 32 is well defined.
        return little ? u32(p) | u32(p + 4) << 32 : u32(p) << 32 | u32(p + 4);
    };
    const std::uint64_t version = u16(head + 2);
    if (version != 42 && version != 43) fail("not a TIFF file");
    const bool bigTiff = version == 43;

    std::uint64_t ifd = 0, count = 0;
    // Classic entries are 2 bytes of tag, 2 of type, 4 of count and 4 of value. BigTIFF widens the
    // last two to 8 bytes each, giving 20.
    std::size_t entrySize = 12, countSize = 2, inlineSize = 4;
    if (bigTiff) {
        if (!c.read(0, head, 16)) fail("truncated TIFF header");
        ifd = u64(head + 8);
        entrySize = 20, countSize = 8, inlineSize = 8;
    } else {
        if (!c.read(0, head, 8)) fail("truncated TIFF header");
        ifd = u32(head + 4);
    }
    std::uint8_t countBytes[8];
    if (!c.read(ifd, countBytes, countSize)) fail("truncated TIFF directory");
    count = bigTiff ? u64(countBytes) : u16(countBytes);

    // Where the pixel data lies: offsets and byte counts of the strips, or of the tiles.
    struct Array {
        std::uint64_t type = 0, count = 0;
        std::uint8_t field[8] = {};  // the values inline, or their offset
    };
    Array offsets[2], lengths[2];  // [0] strips, [1] tiles
    // Bytes per element of SHORT (3), LONG (4) and LONG8 (16). 0 marks other types, which element
    // refuses.
    const auto elementSize = [](std::uint64_t type) -> std::size_t {
        return type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
    };
    // Fetches value i of an array, either from the entry itself or from where the entry points. In
    // a classic file two SHORTs take 4 bytes and sit inline, while two LONGs take 8, so the field
    // holds their offset.
    const auto element = [&](const Array& a, std::uint64_t i, std::uint64_t& out) {
        const std::size_t size = elementSize(a.type);
        std::uint8_t b[8];
        if (size == 0 || i >= a.count) return false;
        if (a.count * size <= inlineSize) std::memcpy(b, a.field + i * size, size);
        else if (!c.read((bigTiff ? u64(a.field) : u32(a.field)) + i * size, b, size)) return false;
        out = size == 2 ? u16(b) : size == 4 ? u32(b) : u64(b);
        return true;
    };

    // Samples and bits keep the value 1 when their tags are absent. A missing width or height
    // stays 0, which makeHeader refuses.
    std::uint64_t width = 0, height = 0, samples = 1, bitsPerSample = 1;
    // Optional because 0 is a valid interpretation and must differ from an absent tag.
    std::optional<std::uint64_t> photometric;
    // The decoder's library reads the first of repeated tags and ignores the rest; so does this,
    // or a second width could announce a small picture that decodes as a large one.
    std::set<std::uint64_t> seen;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t e[20];
        // A count larger than the source can hold ends here, at the first entry that cannot be
        // read.
        if (!c.read(ifd + countSize + i * entrySize, e, entrySize)) fail("truncated TIFF directory");
        const std::uint64_t tag = u16(e), type = u16(e + 2);
        const std::uint64_t n = bigTiff ? u64(e + 4) : u32(e + 4);
        const std::uint8_t* value = e + (bigTiff ? 12 : 8);
        // The tag is recorded before its count is looked at, so an empty first entry still shuts
        // out a later one with the same tag.
        if (!seen.insert(tag).second || n == 0) continue;
        // Strip offsets and byte counts, then tile offsets and byte counts. They are only noted
        // here and read after the loop, once the size has been accepted.
        if (tag == 273 || tag == 279 || tag == 324 || tag == 325) {
            Array& a = tag == 273 ? offsets[0] : tag == 279 ? lengths[0] : tag == 324 ? offsets[1] : lengths[1];
            a.type = type, a.count = n;
            std::memcpy(a.field, value, inlineSize);
            continue;
        }
        // The first value of a SHORT or LONG field, inline or at its offset.
        std::uint8_t first[4];
        const std::size_t size = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (size == 0) continue;
        if (n * size <= inlineSize) std::memcpy(first, value, size);
        else if (!c.read(bigTiff ? u64(value) : u32(value), first, size)) fail("truncated TIFF directory");
        const std::uint64_t v = size == 2 ? u16(first) : u32(first);
        switch (tag) {
        case 256: width = v; break;
        case 257: height = v; break;
        case 258: bitsPerSample = v; break;
        case 262: photometric = v; break;
        case 277: samples = v; break;
        default: break;
        }
    }
    if (samples == 0 || samples > 16) fail("TIFF samples per pixel out of range");
    if (!photometric) fail("TIFF image has no photometric interpretation");
    // Palette images decode to colour.
    const std::uint32_t channels = photometric == 3 ? 3 : std::uint32_t(std::max<std::uint64_t>(samples, 1));
    // Rounds up to 1, 2, 4 or 8 bytes: 12 bits take 2, 24 bits take 4.
    const std::uint32_t bytes = bitsPerSample <= 8 ? 1 : bitsPerSample <= 16 ? 2 : bitsPerSample <= 32 ? 4 : 8;
    const ImageHeader header = makeHeader(ImageFormat::Tiff, width, height, channels, bytes);

    // The decoder would stop at a strip or tile beyond the end of a short file.
    for (int k = 0; k < 2; ++k) {
        // Skips the kind the file does not use, and one whose two arrays differ in length and so
        // cannot be paired.
        if (offsets[k].count == 0 || lengths[k].count != offsets[k].count) continue;
        for (std::uint64_t i = 0; i < offsets[k].count; ++i) {
            std::uint64_t at = 0, length = 0;
            if (!element(offsets[k], i, at) || !element(lengths[k], i, length)) fail("truncated TIFF directory");
            if (at > src.size() || length > src.size() - at) fail("TIFF file is truncated");
        }
    }
    return header;
}

}  // namespace

std::optional<ImageFormat> imageFormatForExtension(std::string_view ext) noexcept {
    if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
    if (ext == "png") return ImageFormat::Png;
    if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
    if (ext == "webp") return ImageFormat::WebP;
    if (ext == "bmp") return ImageFormat::Bmp;
    // Recognised although probe refuses it, so that such a file can get its own message.
    if (ext == "heic" || ext == "heif") return ImageFormat::Heif;
    return std::nullopt;
}

std::string_view imageFormatName(ImageFormat format) noexcept {
    switch (format) {
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Heif: return "HEIF";
    }
    // Reached only by a value outside the enumerators.
    return "image";
}

// Compares n with what is left after offset, since offset + n could wrap. Reading 0 bytes at the
// very end succeeds.
bool MemoryByteSource::readAt(std::uint64_t offset, void* out, std::size_t n) const {
    if (offset > size_ || n > size_ - offset) return false;
    std::memcpy(out, data_ + offset, n);
    return true;
}

// Trusts the format it is given and does not guess another: bytes of a different format fail that
// probe's signature check.
ImageHeader ImageProbe::probe(ImageFormat format, const ByteSource& bytes) {
    switch (format) {
    case ImageFormat::Jpeg: return probeJpeg(bytes);
    case ImageFormat::Png: return probePng(bytes);
    case ImageFormat::Tiff: return probeTiff(bytes);
    case ImageFormat::WebP: return probeWebp(bytes);
    case ImageFormat::Bmp: return probeBmp(bytes);
    case ImageFormat::Heif: break;
    }
    fail("HEIC and HEIF images are not supported");
}

}  // namespace tessaline

#include "app/looks/DeckContentDim.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvinelle::looks {

namespace {

constexpr double unchangedAbove = 0.999;  // a factor this close to 1 leaves the picture as it is

// The factor in 16-bit fixed point: byte v becomes (v·m + 32768) >> 16, v·b rounded to within
// 0.002 of exact. Scaled colour never exceeds its alpha, so the result stays valid premultiplied
// ARGB.
using ByteTable = std::array<std::uint8_t, 256>;

ByteTable scaledBytes(std::uint32_t m) {
    ByteTable table{};
    for (std::uint32_t v = 0; v < table.size(); ++v) table[v] = static_cast<std::uint8_t>((v * m + 32768U) >> 16);
    return table;
}

// Pixels are 0xAARRGGBB words whatever the byte order.
void dimRowWithTable(const std::uint32_t* in, std::uint32_t* out, int count, const ByteTable& table) {
    for (int x = 0; x < count; ++x) {
        const std::uint32_t p = in[x];
        out[x] = (p & 0xff000000U) | (std::uint32_t{table[(p >> 16) & 0xffU]} << 16) |
                 (std::uint32_t{table[(p >> 8) & 0xffU]} << 8) | std::uint32_t{table[p & 0xffU]};
    }
}

void dimRow(const std::uint32_t* in, std::uint32_t* out, int count, std::uint32_t m, const ByteTable& table) {
    int x = 0;
#if defined(__SSE2__)
    // The same rule eight bytes at a time: unpacking under zero makes each byte v·256 in a 16-bit
    // lane, the high half of its product with m is (v·m) >> 8, and adding 128 before the last
    // shift gives (v·m + 32768) >> 16: exactly the table's bytes. Alpha lanes use m = 65535,
    // which gives every byte back unchanged.
    const auto c = static_cast<short>(static_cast<std::uint16_t>(m));
    const __m128i multiplier = _mm_set_epi16(-1, c, c, c, -1, c, c, c);  // A R G B A R G B
    const __m128i half = _mm_set1_epi16(128);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, p), multiplier);
        const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, p), multiplier);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, half), 8),
                                          _mm_srli_epi16(_mm_add_epi16(hi, half), 8)));
    }
#else
    (void)m;
#endif
    dimRowWithTable(in + x, out + x, count - x, table);
}

}  // namespace

imaging::Image applyContentDim(const imaging::Image& image, double dim) {
    const double d = std::isnan(dim) ? 0.0 : std::clamp(dim, 0.0, 1.0);
    const double b = 1.0 - d;
    if (b >= unchangedAbove || image.isEmpty()) return image;

    const QImage& src = image.toQImage();  // always premultiplied ARGB32
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) throw std::bad_alloc();
    out.setDevicePixelRatio(src.devicePixelRatio());
    out.setColorSpace(src.colorSpace());

    const auto m = static_cast<std::uint32_t>(std::lround(b * 65536.0));  // below 65471 as b < 0.999
    const ByteTable table = scaledBytes(m);
    const int width = src.width();
    for (int y = 0; y < src.height(); ++y) {
        dimRow(reinterpret_cast<const std::uint32_t*>(src.constScanLine(y)),
               reinterpret_cast<std::uint32_t*>(out.scanLine(y)), width, m, table);
    }
    const imaging::PixelRect grid = image.grid();
    return imaging::Image(std::move(out), grid.x, grid.y, image.extent());
}

}  // namespace corvinelle::looks

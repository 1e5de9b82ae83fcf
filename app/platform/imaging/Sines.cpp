#include "app/platform/imaging/Sines.h"

#include "app/platform/imaging/KernelRunner.h"

#include <immintrin.h>

#include <cmath>

namespace corvinelle::imaging {

namespace {

// Beyond this the quotient by pi no longer fits the exact products below.
constexpr float kMaxArgument = 2097152.0f;  // 2^21
constexpr double kInvPi = 0x1.45f306dc9c883p-2;
// pi in three parts: the first two with 32 significant bits, so n times either is exact for
// |n| < 2^21.
constexpr double kPi1 = 0x1.921fb54400000p+1;
constexpr double kPi2 = 0x1.0b4611a600000p-33;
constexpr double kPi3 = 0x1.3198a2e037073p-68;
// Adding this rounds a double below 2^51 to a whole number, which lands in the low bits.
constexpr double kRoundingShift = 0x1.8p52;
// sin r = r + r^3 (c3 + r^2 (c5 + ...)) on |r| <= pi/2: the Taylor terms to r^19, whose
// remainder there is below 3e-16.
constexpr double kC[] = {-1.0 / 6.0,
                         1.0 / 120.0,
                         -1.0 / 5040.0,
                         1.0 / 362880.0,
                         -1.0 / 39916800.0,
                         1.0 / 6227020800.0,
                         -1.0 / 1307674368000.0,
                         1.0 / 355687428096000.0,
                         -1.0 / 121645100408832000.0};
constexpr int kTerms = sizeof(kC) / sizeof(kC[0]);

// The arguments that the vector steps cannot take, again through the library.
void fixOutOfRange(const float* z, float* s, int count) {
    for (int i = 0; i < count; ++i)
        if (!(std::fabs(z[i]) <= kMaxArgument)) s[i] = std::sin(z[i]);
}

inline bool allInRange(__m128 z) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), z);
    return _mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(kMaxArgument))) == 0xf;
}

// Two doubles: z = n pi + r, sin z = (-1)^n sin r.
inline __m128d sine2(__m128d z) {
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(z, _mm_set1_pd(kInvPi)), _mm_set1_pd(kRoundingShift));
    const __m128d n = _mm_sub_pd(shifted, _mm_set1_pd(kRoundingShift));
    __m128d r = _mm_sub_pd(z, _mm_mul_pd(n, _mm_set1_pd(kPi1)));
    r = _mm_sub_pd(r, _mm_mul_pd(n, _mm_set1_pd(kPi2)));
    r = _mm_sub_pd(r, _mm_mul_pd(n, _mm_set1_pd(kPi3)));
    const __m128d r2 = _mm_mul_pd(r, r);
    __m128d p = _mm_set1_pd(kC[kTerms - 1]);
    for (int k = kTerms - 2; k >= 0; --k) p = _mm_add_pd(_mm_mul_pd(p, r2), _mm_set1_pd(kC[k]));
    const __m128d s = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, r2), p));
    // The parity of n, from the low bit of the shifted sum, to the sign bit.
    const __m128i odd = _mm_slli_epi64(_mm_castpd_si128(shifted), 63);
    return _mm_xor_pd(s, _mm_castsi128_pd(odd));
}

void sinesSse2(const float* in, float* out, int i0, int n) {
    for (int i = i0; i + 4 <= n; i += 4) {
        const __m128 z = _mm_loadu_ps(in + i);
        const __m128d low = sine2(_mm_cvtps_pd(z));
        const __m128d high = sine2(_mm_cvtps_pd(_mm_movehl_ps(z, z)));
        const __m128 s = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        if (allInRange(z)) {
            _mm_storeu_ps(out + i, s);
            continue;
        }
        // `out` may be `in`: the arguments are kept until the sines are stored.
        alignas(16) float zs[4];
        _mm_store_ps(zs, z);
        _mm_storeu_ps(out + i, s);
        fixOutOfRange(zs, out + i, 4);
    }
}

// The same steps on four doubles: the same bits.
__attribute__((target("avx2"))) inline __m256d sine4(__m256d z) {
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(z, _mm256_set1_pd(kInvPi)), _mm256_set1_pd(kRoundingShift));
    const __m256d n = _mm256_sub_pd(shifted, _mm256_set1_pd(kRoundingShift));
    __m256d r = _mm256_sub_pd(z, _mm256_mul_pd(n, _mm256_set1_pd(kPi1)));
    r = _mm256_sub_pd(r, _mm256_mul_pd(n, _mm256_set1_pd(kPi2)));
    r = _mm256_sub_pd(r, _mm256_mul_pd(n, _mm256_set1_pd(kPi3)));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d p = _mm256_set1_pd(kC[kTerms - 1]);
    for (int k = kTerms - 2; k >= 0; --k) p = _mm256_add_pd(_mm256_mul_pd(p, r2), _mm256_set1_pd(kC[k]));
    const __m256d s = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, r2), p));
    const __m256i odd = _mm256_slli_epi64(_mm256_castpd_si256(shifted), 63);
    return _mm256_xor_pd(s, _mm256_castsi256_pd(odd));
}

__attribute__((target("avx2"))) int sinesAvx2(const float* in, float* out, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 z = _mm256_loadu_ps(in + i);
        const __m256d low = sine4(_mm256_cvtps_pd(_mm256_castps256_ps128(z)));
        const __m256d high = sine4(_mm256_cvtps_pd(_mm256_extractf128_ps(z, 1)));
        const __m256 s = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), z);
        if (_mm256_movemask_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(kMaxArgument), _CMP_LE_OQ)) == 0xff) {
            _mm256_storeu_ps(out + i, s);
            continue;
        }
        alignas(32) float zs[8];
        _mm256_store_ps(zs, z);
        _mm256_storeu_ps(out + i, s);
        fixOutOfRange(zs, out + i, 8);
    }
    return i;
}

}  // namespace

void sines(const float* in, float* out, int n) {
    if (n <= 0) return;
    const int vectors = KernelRunner::hasAvx2() ? sinesAvx2(in, out, n) : 0;
    sinesSse2(in, out, vectors, n);
    // The last few through a padded group of four.
    const int whole = n & ~3;
    if (whole < n) {
        alignas(16) float z[4] = {0.0f, 0.0f, 0.0f, 0.0f}, s[4];
        for (int i = whole; i < n; ++i) z[i - whole] = in[i];
        sinesSse2(z, s, 0, 4);
        for (int i = whole; i < n; ++i) out[i] = s[i - whole];
    }
}

float sine(float z) {
    float s;
    sines(&z, &s, 1);
    return s;
}

}  // namespace corvinelle::imaging

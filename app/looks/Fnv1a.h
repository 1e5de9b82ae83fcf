#pragma once

#include <cstdint>
#include <string_view>

namespace corvinelle::looks {

inline constexpr std::uint64_t fnv1a64OffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t fnv1a64Prime = 0x100000001b3ULL;

// 64-bit FNV-1a over the bytes of a UTF-8 text: the one hash behind every per-clip choice
// of the motion and the looks, so a clip looks the same in preview, export and every run.
// `basis` continues a hash: fnv1a64("c1", fnv1a64("wind|")) == fnv1a64("wind|c1"),
// which lets callers hash a prefix and an id without building a string.
constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t basis = fnv1a64OffsetBasis) {
    std::uint64_t hash = basis;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);  // bytes, not signed chars: UTF-8 has bytes >= 0x80
        hash *= fnv1a64Prime;                   // unsigned: wraps modulo 2^64
    }
    return hash;
}

}  // namespace corvinelle::looks

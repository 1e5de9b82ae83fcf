#pragma once

#include <cstdint>

// splitmix64: a tiny deterministic generator, so two runs of a recipe give the same samples on
// every machine (std:: distributions are not specified bit for bit).
namespace trackgen {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // [0, 1) from the top 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // [-1, 1).
    double bipolar() { return uniform() * 2.0 - 1.0; }
    // [lo, hi] inclusive.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    bool chance(double p) { return uniform() < p; }
    // A child stream for one note or section, independent of how many draws the caller makes later.
    Rng fork(std::uint64_t salt) { return Rng(next() ^ (salt * 0xD6E8FEB86659FD93ULL)); }

private:
    std::uint64_t state_;
};

// FNV-1a of a text, to seed a section's melody by its name.
inline std::uint64_t hashText(const char* s) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 0x100000001B3ULL;
    return h;
}

}  // namespace trackgen

#pragma once
// The Engine's one random generator (splitmix64): small, and the same numbers on every platform,
// so that a seed gives the same random starts and the same bootstrap replicates everywhere.
#include <cstdint>

namespace kv::fit {

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    // The next 64 bits.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform on [0, 1) from the 53 high bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

// The first number of the generator seeded with z: spreads nearby seeds and replicate numbers
// over the whole range.
inline std::uint64_t splitMix(std::uint64_t z) { return SplitMix64(z).next(); }

}  // namespace kv::fit

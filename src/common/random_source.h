#pragma once
// The program's source of uniform random numbers, passed to whatever draws from it so that
// tests can script the draws.
#include <cstdint>
#include <random>

namespace kv {

class UniformSource {
public:
    virtual ~UniformSource() = default;
    // The next number u, 0 <= u < 1.
    virtual double next() = 0;
};

// A 64-bit Mersenne Twister seeded by the caller (the desktop program from the clock).
// u is the top 53 bits of a draw scaled to [0, 1), so it never reaches 1 and the sequence is
// the same on every platform for a seed.
class Mt19937Source final : public UniformSource {
public:
    explicit Mt19937Source(std::uint64_t seed) : engine_(seed) {}
    double next() override { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

private:
    std::mt19937_64 engine_;
};

}  // namespace kv

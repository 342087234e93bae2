// The generator's own random numbers: SplitMix64, so that a seed gives the
// same cases on every machine and with every standard library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace differential {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1 (n at least 1).
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // low to high, both included.
    int between(int low, int high) { return low + static_cast<int>(below(static_cast<uint32_t>(high - low + 1))); }
    // True `percent` times in a hundred.
    bool percent(int percent) { return below(100) < static_cast<uint32_t>(percent); }
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(static_cast<uint32_t>(items.size()))];
    }
    char pick(const std::string& characters) { return characters[below(static_cast<uint32_t>(characters.size()))]; }

private:
    uint64_t state_;
};

// The seed of one case: the campaign's seed number and the program, mixed.
inline uint64_t caseSeed(uint64_t seed, uint64_t program) {
    Random r(seed * 0x100000001B3ull ^ program);
    return r.next();
}

}  // namespace differential

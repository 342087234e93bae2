// Bytes of no pattern a cache could hide behind, the same every run: a
// shifted-in buffer or a lost one shows as a mismatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

inline std::string patternBytes(size_t count) {
    std::string bytes(count, '\0');
    uint32_t x = 12345;
    for (char& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<char>(x >> 16);
    }
    return bytes;
}

}  // namespace testsupport

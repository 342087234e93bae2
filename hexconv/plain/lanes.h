// The converter's scans and line codecs for a machine without vector
// registers or 64-bit words (a 16-bit PC): plain loops over tables and
// 32-bit words, with the results of hexconv/wide/lanes.h.
#pragma once

#include <cstdint>

namespace hexconv::lanes {

// A word of bytes, for scans that test several characters at once.
using ScanWord = uint32_t;

// Every character the line rules look at (0, 10, 13, 26) is below 27.
constexpr uint8_t firstPlain = 27;

// The progress displays made ready ahead of the screen, in a ring of
// frames one after another (even, so that each frame keeps its colour):
// fewer than the host's, as memory is short, but enough that a run's
// bookkeeping in 64-bit counts is made once for several displays.
constexpr int workingFrames = 8;

// How many of the first `limit` bytes are plain characters (27 or more).
inline int plainRun(const uint8_t* data, int limit) {
    int i = 0;
    while (i < limit && data[i] >= firstPlain) ++i;
    return i;
}

// The two digits of every byte, high digit first.
struct DigitPairs {
    char pairs[512];
    constexpr DigitPairs() : pairs() {
        for (int b = 0; b < 256; ++b) {
            int high = b >> 4, low = b & 15;
            pairs[2 * b] = static_cast<char>(high + (high > 9 ? 'A' - 10 : '0'));
            pairs[2 * b + 1] = static_cast<char>(low + (low > 9 ? 'A' - 10 : '0'));
        }
    }
};
inline constexpr DigitPairs digitPairs;

// Thirty-two bytes as 64 digits; returns their sum.
inline uint32_t encodeLine(const uint8_t* __restrict bytes, char* __restrict digits) {
    uint16_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        uint8_t b = bytes[i];
        sum = static_cast<uint16_t>(sum + b);
        const char* pair = digitPairs.pairs + 2 * b;
        digits[2 * i] = pair[0];
        digits[2 * i + 1] = pair[1];
    }
    return sum;
}

// Lines of 32 bytes as lines of 64 digits, a carriage return and a line
// feed each; returns their sum.
inline uint32_t encodeDataLines(const uint8_t* __restrict bytes, int lines, char* __restrict text) {
    uint32_t sum = 0;
    for (int i = 0; i < lines; ++i, bytes += 32, text += 66) {
        sum += encodeLine(bytes, text);
        text[64] = 13;
        text[65] = 10;
    }
    return sum;
}

// Sixty-four digits into 32 bytes through `values` (0x80 for a character
// that is no digit); their sum, or -1 when one is no digit.
inline int decodeFullLine(const char* digits, uint8_t* bytes, const uint8_t* values) {
    const auto* s = reinterpret_cast<const uint8_t*>(digits);
    uint8_t seen = 0;
    uint16_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        uint8_t high = values[s[2 * i]], low = values[s[2 * i + 1]];
        seen |= high | low;
        uint8_t b = static_cast<uint8_t>(high << 4 | low);
        bytes[i] = b;
        sum = static_cast<uint16_t>(sum + b);
    }
    return seen & 0x80 ? -1 : sum;
}

// Lines of 64 digits, each ended by a carriage return and a line feed,
// one after the other from `text` (`count` bytes): as many as stand whole
// there, up to `most`, into 32 bytes each. Returns how many and adds the
// sum of their bytes to `sum`.
inline int decodeDigitLines(const uint8_t* text, int count, uint8_t* bytes, int most, uint32_t* sum,
                            const uint8_t* values) {
    constexpr int lineLength = 66;
    int lines = 0;
    uint32_t total = 0;
    for (; lines < most && count >= lineLength; ++lines, text += lineLength, count -= lineLength, bytes += 32) {
        if (text[64] != 13 || text[65] != 10) break;
        int lineSum = decodeFullLine(reinterpret_cast<const char*>(text), bytes, values);
        if (lineSum < 0) break;
        total += static_cast<uint32_t>(lineSum);
    }
    *sum += total;
    return lines;
}

}  // namespace hexconv::lanes

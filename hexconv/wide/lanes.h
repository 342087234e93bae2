// The converter's scans and line codecs in the machine's widest lanes:
// sixteen bytes at a time in vector registers, eight in a 64-bit word. For
// a machine that has them; hexconv/plain/lanes.h has the same
// operations, with the same results, for one that has not.
#pragma once

#include <cstdint>

#include "dos/host/speed_ups.h"
#include "hexconv/hex_format.h"

namespace hexconv::lanes {

// A word of bytes, for scans that test several characters at once.
using ScanWord = uint64_t;

// Every character the line rules look at (0, 10, 13, 26) is below 27.
constexpr uint8_t firstPlain = 27;

// The progress displays made ready ahead of the screen, in a ring of
// frames one after another: enough that the screen takes a run of them in
// one move. Even, so that each frame keeps its colour; fifty, so that a
// frame's count moves on by 1600 a ring and its last two digits stay.
constexpr int workingFrames = 50;

// Sixteen bytes at a time, in the vector registers the machine has (the
// compiler makes plain code of them where it has none).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int8_t Signed16 __attribute__((vector_size(16)));
typedef uint16_t Words8 __attribute__((vector_size(16)));
typedef uint64_t Halves2 __attribute__((vector_size(16)));

inline Bytes16 load16(const uint8_t* p) {
    Bytes16 v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

inline Bytes16 lesser(Bytes16 a, Bytes16 b) { return a < b ? a : b; }

// The sum of a line's bytes, kept in eight lanes of 16 bits: sixteen bytes
// added two to a lane.
inline void addBytes(Words8& sums, Bytes16 sixteen) {
    Words8 pairs = reinterpret_cast<Words8>(sixteen);
    sums += (pairs & 0xFF) + (pairs >> 8);
}

// The eight sums of a line, each at most 4 x 255, added up in lanes that
// cannot carry.
inline uint32_t totalOf(Words8 sums) {
    Halves2 halves = reinterpret_cast<Halves2>(sums);
    uint64_t total = halves[0] + halves[1];
    total += total >> 32;
    total += total >> 16;
    return static_cast<uint32_t>(total & 0xFFFF);
}

// The same for lanes of up to 65535 each.
inline uint32_t totalOf32(Words8 sums) {
    typedef uint32_t Words4 __attribute__((vector_size(16)));
    Words4 low = reinterpret_cast<Words4>(sums) & 0xFFFF, high = reinterpret_cast<Words4>(sums) >> 16;
    Words4 pairs = low + high;
    return pairs[0] + pairs[1] + pairs[2] + pairs[3];
}

// Whether any lane of a comparison's result is set.
inline bool anySet(Bytes16 lanes) {
    Halves2 halves = reinterpret_cast<Halves2>(lanes);
    return (halves[0] | halves[1]) != 0;
}

inline bool anyBelow27(Bytes16 v) { return anySet(reinterpret_cast<Bytes16>(v < firstPlain)); }

// How many of the first `limit` bytes are plain characters (27 or more):
// 64 at a time through their least byte, then 16, then one by one. A line
// of 64 digits, as the converter writes them, is done after one step.
__attribute__((always_inline)) inline int plainRun(const uint8_t* data, int limit) {
    int i = 0;
    while (i + 64 <= limit && !anyBelow27(lesser(lesser(load16(data + i), load16(data + i + 16)),
                                                 lesser(load16(data + i + 32), load16(data + i + 48))))) {
        i += 64;
        if (i < limit && data[i] < firstPlain) return i;
    }
    while (i + 16 <= limit && !anyBelow27(load16(data + i))) i += 16;
    while (i < limit && data[i] >= firstPlain) ++i;
    return i;
}

// Whether the two bytes after a line's 64 digits are its carriage return
// and line feed.
inline bool endsWrittenLine(const uint8_t* text) {
    uint16_t end;
    __builtin_memcpy(&end, text + 64, 2);
    return end == (10 << 8 | 13);
}

#if defined(__x86_64__) && !defined(HEXCONV_LANES_WITHOUT_AVX2)
// The same lines in the 32-byte registers of AVX2, where the processor has
// them: a line of 64 digits in two, its bytes in one.
namespace avx2 {

typedef uint8_t Bytes32 __attribute__((vector_size(32)));
typedef int8_t Signed32 __attribute__((vector_size(32)));
typedef char Chars32 __attribute__((vector_size(32)));  // the byte lanes of the machine's own operations
typedef char Chars16 __attribute__((vector_size(16)));
typedef short Shorts16 __attribute__((vector_size(32)));
typedef long long Longs4 __attribute__((vector_size(32)));

// A table of sixteen for each half of the register: the machine looks
// bytes up within their own half.
__attribute__((target("avx2"), always_inline)) inline Chars32 inBothHalves(Chars16 table) {
    return __builtin_shufflevector(table, table, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5,
                                   6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

__attribute__((target("avx2"), always_inline)) inline Bytes32 lesser32(Bytes32 a, Bytes32 b) { return a < b ? a : b; }

// Each character classed by its two halves, through tables the machine
// looks up sixteen at a time: the high half says which kind it could be
// (3: "0" to "9", 4 and 6: a letter), the low half which kinds it could
// belong to; a digit is a character whose two say the same kind. Its value
// is the low half, plus 9 for a letter.
__attribute__((target("avx2"), noinline)) inline int decodeDigitLines(const uint8_t* text, int count, uint8_t* bytes,
                                                                      int most, uint32_t* sum) {
    constexpr char decimal = 1, letter = 2, both = decimal | letter;
    const Chars32 kindOfHigh = inBothHalves(Chars16{0, 0, 0, decimal, letter, 0, letter, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Chars32 kindsOfLow =
        inBothHalves(Chars16{decimal, both, both, both, both, both, both, decimal, decimal, decimal, 0, 0, 0, 0, 0, 0});
    const Chars32 addOfHigh = inBothHalves(Chars16{0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Each pair's high digit times 16 plus its low digit, in lanes of 16 bits.
    const Chars32 weights = {16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1,
                             16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1};
    const Bytes32 halfMask = Bytes32{} + 0x0F;
    Longs4 sums = {};
    int lines = 0;
    const int whole = count / writtenLineLength < most ? count / writtenLineLength : most;
    for (; lines < whole && endsWrittenLine(text); ++lines, text += writtenLineLength, bytes += 32) {
        Bytes32 kinds[2];
        Chars32 values[2];
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half) {
            Bytes32 c;
            __builtin_memcpy(&c, text + 32 * half, 32);
            Chars32 low = reinterpret_cast<Chars32>(c & halfMask);
            Chars32 high =
                reinterpret_cast<Chars32>(reinterpret_cast<Bytes32>(reinterpret_cast<Shorts16>(c) >> 4) & halfMask);
            kinds[half] = reinterpret_cast<Bytes32>(__builtin_ia32_pshufb256(kindOfHigh, high) &
                                                    __builtin_ia32_pshufb256(kindsOfLow, low));
            values[half] = low + __builtin_ia32_pshufb256(addOfHigh, high);
        }
        Bytes32 neither = reinterpret_cast<Bytes32>(lesser32(kinds[0], kinds[1]) == 0);
        if (__builtin_ia32_pmovmskb256(reinterpret_cast<Chars32>(neither)) != 0) break;
        Shorts16 firstBytes = __builtin_ia32_pmaddubsw256(values[0], weights);
        Shorts16 secondBytes = __builtin_ia32_pmaddubsw256(values[1], weights);
        // Packed within each half of the register: the quarters put in order.
        Longs4 line = __builtin_ia32_permdi256(
            reinterpret_cast<Longs4>(__builtin_ia32_packuswb256(firstBytes, secondBytes)), 0xD8);
        __builtin_memcpy(bytes, &line, 32);
        sums += reinterpret_cast<Longs4>(__builtin_ia32_psadbw256(reinterpret_cast<Chars32>(line), Chars32{}));
    }
    *sum += static_cast<uint32_t>(sums[0] + sums[1] + sums[2] + sums[3]);
    return lines;
}

// A line's 32 bytes in one register: each half of each byte looked up as
// its digit, the halves put side by side; the bytes' sums in four lanes.
__attribute__((target("avx2"), always_inline)) inline Longs4 encodeLineSums(const uint8_t* __restrict bytes,
                                                                            char* __restrict digits) {
    const Chars32 digitOf = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F',
                             '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    Bytes32 line;
    __builtin_memcpy(&line, bytes, 32);
    Bytes32 high = reinterpret_cast<Bytes32>(reinterpret_cast<Shorts16>(line) >> 4) & 0x0F;
    Bytes32 low = line & 0x0F;
    Chars32 highDigits = __builtin_ia32_pshufb256(digitOf, reinterpret_cast<Chars32>(high));
    Chars32 lowDigits = __builtin_ia32_pshufb256(digitOf, reinterpret_cast<Chars32>(low));
    // Side by side: the first sixteen bytes' digits, then the last sixteen's.
    Chars32 start = __builtin_shufflevector(highDigits, lowDigits, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7,
                                            39, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47);
    Chars32 end = __builtin_shufflevector(highDigits, lowDigits, 16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21, 53, 22, 54,
                                          23, 55, 24, 56, 25, 57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63);
    __builtin_memcpy(digits, &start, 32);
    __builtin_memcpy(digits + 32, &end, 32);
    return reinterpret_cast<Longs4>(__builtin_ia32_psadbw256(reinterpret_cast<Chars32>(line), Chars32{}));
}

__attribute__((target("avx2"))) inline uint32_t laneTotal(Longs4 sums) {
    return static_cast<uint32_t>(sums[0] + sums[1] + sums[2] + sums[3]);
}

__attribute__((target("avx2"), noinline)) inline uint32_t encodeLine(const uint8_t* __restrict bytes,
                                                                     char* __restrict digits) {
    return laneTotal(encodeLineSums(bytes, digits));
}

// Whole data lines in one call, their sums added up in the lanes and
// totalled once.
__attribute__((target("avx2"), noinline)) inline uint32_t encodeDataLines(const uint8_t* __restrict bytes, int lines,
                                                                          char* __restrict text) {
    Longs4 sums = {};
    for (int i = 0; i < lines; ++i, bytes += 32, text += 66) {
        sums += encodeLineSums(bytes, text);
        const uint16_t end = 10 << 8 | 13;
        __builtin_memcpy(text + 64, &end, 2);
    }
    return laneTotal(sums);
}

}  // namespace avx2

// Whether the lines go through the 32-byte lanes: asked once.
inline bool wideLanes() {
    static const bool wide = __builtin_cpu_supports("avx2") && dos::host::speedUpOn(dos::host::SpeedUp::wideLanes);
    return wide;
}
#endif

// Sixteen bytes at a time: each byte's two halves side by side, each half
// made a digit, and the bytes summed in lanes of 16 bits.
inline uint32_t encodeLine(const uint8_t* __restrict bytes, char* __restrict digits) {
#if defined(__x86_64__) && !defined(HEXCONV_LANES_WITHOUT_AVX2)
    if (wideLanes()) return avx2::encodeLine(bytes, digits);
#endif
    Words8 sums = {};
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        Bytes16 b = load16(bytes + 16 * half);
        Bytes16 high = reinterpret_cast<Bytes16>(reinterpret_cast<Words8>(b) >> 4) & 0x0F;
        Bytes16 low = b & 0x0F;
        Bytes16 first = __builtin_shufflevector(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        Bytes16 second =
            __builtin_shufflevector(high, low, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        // "0" to "9", and past them by 7 more "A" to "F".
        first += '0' + (reinterpret_cast<Bytes16>(reinterpret_cast<Signed16>(first) > 9) & 7);
        second += '0' + (reinterpret_cast<Bytes16>(reinterpret_cast<Signed16>(second) > 9) & 7);
        __builtin_memcpy(digits + 32 * half, &first, 16);
        __builtin_memcpy(digits + 32 * half + 16, &second, 16);
        addBytes(sums, b);
    }
    return totalOf(sums);
}

// Lines of 32 bytes as lines of 64 digits, a carriage return and a line
// feed each; returns their sum.
inline uint32_t encodeDataLines(const uint8_t* __restrict bytes, int lines, char* __restrict text) {
#if defined(__x86_64__) && !defined(HEXCONV_LANES_WITHOUT_AVX2)
    if (wideLanes()) return avx2::encodeDataLines(bytes, lines, text);
#endif
    uint32_t sum = 0;
    for (int i = 0; i < lines; ++i, bytes += 32, text += 66) {
        sum += encodeLine(bytes, text);
        const uint16_t end = 10 << 8 | 13;
        __builtin_memcpy(text + 64, &end, 2);
    }
    return sum;
}

// The lanes of `c` from `low` to `low + n - 1`, through a signed
// comparison, which the machine has for bytes.
inline Bytes16 inRange(Bytes16 c, uint8_t low, int n) {
    Signed16 biased = reinterpret_cast<Signed16>(static_cast<Bytes16>(c + static_cast<uint8_t>(0x80 - low)));
    return reinterpret_cast<Bytes16>(biased < static_cast<int8_t>(-128 + n));
}

// The values of sixteen characters that are hexadecimal digits; a lane
// holding anything else is cleared in `good`.
inline Bytes16 digitValues(Bytes16 c, Bytes16& good) {
    Bytes16 isDecimal = inRange(c, '0', 10);
    Bytes16 isLetter = inRange(c | 0x20, 'a', 6);
    good &= isDecimal | isLetter;
    // "0" to "9" are 0x30 to 0x39, "A" to "F" and "a" to "f" 0x41 to 0x46 and 0x61 to 0x66.
    return (c & 0x0F) + (isLetter & 9);
}

// Sixty-four characters into their 32 bytes, sixteen at a time: the high
// digit moved up in lanes of 16 bits (it is below 16, so no bit crosses
// into the next byte). Where a character is no digit, a lane of `good` is
// cleared.
inline void decodeLineHalves(const uint8_t* s, Bytes16 line[2], Bytes16& good) {
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        Bytes16 a = load16(s + 32 * half), b = load16(s + 32 * half + 16);
        Bytes16 first = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        Bytes16 second = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        Bytes16 high = reinterpret_cast<Bytes16>(reinterpret_cast<Words8>(digitValues(first, good)) << 4);
        line[half] = high | digitValues(second, good);
    }
}

inline bool allSet(Bytes16 lanes) {
    Halves2 halves = reinterpret_cast<Halves2>(lanes);
    return (halves[0] & halves[1]) == ~uint64_t{0};
}

inline int decodeFullLine(const char* digits, uint8_t* bytes, const uint8_t* /*values*/) {
    Bytes16 good = ~Bytes16{};
    Bytes16 line[2];
    decodeLineHalves(reinterpret_cast<const uint8_t*>(digits), line, good);
    __builtin_memcpy(bytes, line, 32);
    Words8 sums = {};
    addBytes(sums, line[0]);
    addBytes(sums, line[1]);
    return allSet(good) ? static_cast<int>(totalOf(sums)) : -1;
}

// Lines of 64 digits, each ended by a carriage return and a line feed,
// one after the other from `text` (`count` bytes): as many as stand whole
// there, up to `most`, into 32 bytes each. Returns how many and adds the
// sum of their bytes to `sum`. The sums are kept in lanes of 16 bits, at
// most 4 x 255 a line each, and moved on into a word every 64 lines,
// before a lane could carry.
inline int decodeDigitLines(const uint8_t* text, int count, uint8_t* bytes, int most, uint32_t* sum,
                            [[maybe_unused]] const uint8_t* values) {
#if defined(__x86_64__) && !defined(HEXCONV_LANES_WITHOUT_AVX2)
    if (wideLanes()) return avx2::decodeDigitLines(text, count, bytes, most, sum);
#endif
    int lines = 0;
    uint32_t total = 0;
    while (lines < most && count >= writtenLineLength) {
        Words8 sums = {};
        int stop = most - lines < 64 ? most : lines + 64;
        for (; lines < stop && count >= writtenLineLength && endsWrittenLine(text);
             ++lines, text += writtenLineLength, count -= writtenLineLength, bytes += 32) {
            Bytes16 good = ~Bytes16{};
            Bytes16 line[2];
            decodeLineHalves(text, line, good);
            if (!allSet(good)) break;
            __builtin_memcpy(bytes, line, 32);
            addBytes(sums, line[0]);
            addBytes(sums, line[1]);
        }
        total += totalOf32(sums);
        if (lines < stop) break;
    }
    *sum += total;
    return lines;
}

}  // namespace hexconv::lanes

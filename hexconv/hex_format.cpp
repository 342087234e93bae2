#include "hexconv/hex_format.h"

// The build chooses the lanes: wide on the host, plain on a 16-bit machine.
#include "lanes.h"

namespace hexconv {

namespace {

constexpr uint8_t lineFeed = 10;
constexpr uint8_t carriageReturn = 13;

// Takes 0 to 15 only: 9 gives '9', 10 gives 'A'.
constexpr char digitOf(uint8_t nibble) { return static_cast<char>(nibble + (nibble > 9 ? 'A' - 10 : '0')); }

// The value of every character, 0x80 for one that is no hexadecimal digit.
struct DigitTables {
    // Digit values stay within the low four bits, so values of many characters can be OR-ed
    // together and bit 0x80 still tells whether one was no digit.
    uint8_t values[256];
    constexpr DigitTables() : values() {
        for (int b = 0; b < 256; ++b) {
            values[b] = b >= '0' && b <= '9'   ? static_cast<uint8_t>(b - '0')
                        : b >= 'A' && b <= 'F' ? static_cast<uint8_t>(b - 'A' + 10)
                        : b >= 'a' && b <= 'f' ? static_cast<uint8_t>(b - 'a' + 10)
                                               : 0x80;
        }
    }
};
constexpr DigitTables tables;
constexpr uint8_t notADigit = 0x80;

using lanes::plainRun;

}  // namespace

void encodeByte(uint8_t value, char* digits) {
    digits[0] = digitOf(static_cast<uint8_t>(value >> 4));
    digits[1] = digitOf(static_cast<uint8_t>(value & 0x0F));
}

// The two buffers must not overlap.
uint32_t encodeLine(const uint8_t* __restrict bytes, char* __restrict digits) {
    return lanes::encodeLine(bytes, digits);
}

uint32_t encodeDataLines(const uint8_t* __restrict bytes, int lines, char* __restrict text) {
    return lanes::encodeDataLines(bytes, lines, text);
}

int decodeFullLine(const char* digits, uint8_t* bytes) { return lanes::decodeFullLine(digits, bytes, tables.values); }

// Returns the number of bytes stored. `bytes` needs room for (length + 1) / 2, since "1 2 3" gives
// three bytes from five characters. A failed quick attempt may leave wrong values there, which the
// next one overwrites from the start.
int decodeDataLine(const char* line, int length, uint8_t* bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(line);
    if (length == 2 * bytesPerLine && lanes::decodeFullLine(line, bytes, tables.values) >= 0) return bytesPerLine;
    // Other lines of nothing but pairs of digits.
    if ((length & 1) == 0) {
        uint8_t seen = 0;
        for (int i = 0; i < length / 2; ++i) {
            uint8_t first = tables.values[s[2 * i]];
            uint8_t second = tables.values[s[2 * i + 1]];
            seen |= first | second;
            bytes[i] = static_cast<uint8_t>(first << 4 | second);
        }
        if (!(seen & notADigit)) return length / 2;
    }
    int count = 0;
    int p = 0;
    while (p < length) {
        // Characters below '0', such as a blank or comma, are passed over only where a pair would
        // begin.
        if (s[p] < '0') {  // a separator
            ++p;
            continue;
        }
        uint8_t first = tables.values[s[p]];
        uint8_t second = p + 1 < length ? tables.values[s[p + 1]] : notADigit;
        // A bad first character makes the whole pair 0, so "G1" gives 0; a bad second one leaves
        // the first digit alone, so "A,1B" gives 0x0A and 0x1B.
        bytes[count++] = first == notADigit    ? 0
                         : second == notADigit ? first
                                               : static_cast<uint8_t>(first << 4 | second);
        // The second character is used up even when it was a separator or no digit.
        p += 2;
    }
    return count;
}

void startReading(TextLineReader& reader) {
    reader.length = 0;
    reader.lineFeedLast = false;
    reader.lineFeedPending = false;
    reader.ended = false;
}

// Passes over bytes 0 and at most the one line feed still owed to the last carriage return; a
// second line feed belongs to the next line. The end mark is not counted as used, so a later call
// meets it again.
int skipBetweenLines(TextLineReader& reader, const uint8_t* data, int count) {
    int i = 0;
    while (i < count) {
        uint8_t c = data[i];
        if (c == 0) {
            ++i;
            continue;
        }
        if (c == lineFeed && reader.lineFeedPending) {
            reader.lineFeedPending = false;
            ++i;
            continue;
        }
        reader.lineFeedPending = false;
        if (c == endOfTextMark) reader.ended = true;
        break;
    }
    return i;
}

namespace {

// The end of a line of plain characters whose carriage return or lone
// line feed stands at `at`: the bytes used up to the end of the line, a
// carriage return's line feed too when it follows.
inline int takeLineEnd(TextLineReader& reader, const uint8_t* data, int count, int at) {
    int used = at + 1;
    if (data[at] == lineFeed) {
        reader.lineFeedLast = true;
        reader.lineFeedPending = false;
        return used;
    }
    reader.lineFeedLast = false;
    // A line feed not here yet may still come, after bytes 0 or with the next data.
    reader.lineFeedPending = used == count || data[used] != lineFeed;
    return reader.lineFeedPending ? used : used + 1;
}

}  // namespace

int takeWholeLine(TextLineReader& reader, const uint8_t* data, int count, const char** line, int* length) {
    int run = plainRun(data, count < maxLineLength ? count : maxLineLength);
    if (run == 0) return 0;
    int used;
    if (run == maxLineLength) {
        reader.lineFeedLast = false;
        reader.lineFeedPending = false;
        used = run;
    } else {
        if (run == count || (data[run] != carriageReturn && data[run] != lineFeed)) return 0;
        used = takeLineEnd(reader, data, count, run);
    }
    *line = reinterpret_cast<const char*>(data);
    *length = run;
    return used;
}

int takeDigitLine(TextLineReader& reader, const uint8_t* data, int count, uint8_t* bytes, int* sum) {
    constexpr int digits = 2 * bytesPerLine;
    if (count <= digits || (data[digits] != carriageReturn && data[digits] != lineFeed)) return 0;
    // Digits are plain characters: the line is these 64.
    *sum = lanes::decodeFullLine(reinterpret_cast<const char*>(data), bytes, tables.values);
    if (*sum < 0) return 0;
    return takeLineEnd(reader, data, count, digits);
}

// Returns lines, not bytes used as takeDigitLine does.
int takeDigitLines(TextLineReader& reader, const uint8_t* data, int count, uint8_t* bytes, int most, uint32_t* sum) {
    int lines = lanes::decodeDigitLines(data, count, bytes, most, sum, tables.values);
    if (lines > 0) {
        // The last line's line feed is taken: nothing is pending.
        reader.lineFeedLast = false;
        reader.lineFeedPending = false;
    }
    return lines;
}

int takeLine(TextLineReader& reader, const uint8_t* data, int count, bool* complete) {
    *complete = false;
    int i = 0;
    while (i < count) {
        // Plain characters, as many as the line has room for, at once.
        int room = maxLineLength - reader.length;
        int run = plainRun(data + i, count - i < room ? count - i : room);
        if (run > 0) {
            __builtin_memcpy(reader.line + reader.length, data + i, static_cast<size_t>(run));
            reader.length += run;
            i += run;
            reader.lineFeedLast = false;
            reader.lineFeedPending = false;
            if (reader.length == maxLineLength) {
                *complete = true;
                return i;
            }
            if (i >= count) break;
        }
        uint8_t c = data[i];
        if (c == 0) {
            ++i;
            continue;
        }
        if (reader.lineFeedPending) {
            reader.lineFeedPending = false;
            if (c == lineFeed) {
                ++i;
                continue;
            }
        }
        if (c == endOfTextMark) {
            reader.ended = true;
            *complete = true;
            return i;
        }
        ++i;
        if (c == carriageReturn && !reader.lineFeedLast) {
            reader.lineFeedPending = true;
            *complete = true;
            return i;
        }
        // A line feed of its own ends the line as a carriage return does,
        // but takes no carriage return with it: one right after it (or
        // after a run of them) is a character, so texts whose lines end
        // in a line feed and a carriage return read as they always have.
        if (c == lineFeed) {
            reader.lineFeedLast = true;
            *complete = true;
            return i;
        }
        reader.line[reader.length++] = static_cast<char>(c);
        reader.lineFeedLast = false;
        if (reader.length == maxLineLength) {
            *complete = true;
            return i;
        }
    }
    return i;
}

// The word must be all lower or all upper case; ";Checksum" fails both.
bool isChecksumLine(const char* line, int length) {
    if (length < checksumTextStart) return false;
    const char lower[] = ";checksum";
    const char upper[] = ";CHECKSUM";
    bool isLower = true, isUpper = true;
    for (int i = 0; i < checksumTextStart; ++i) {
        isLower &= line[i] == lower[i];
        isUpper &= line[i] == upper[i];
    }
    return isLower || isUpper;
}

}  // namespace hexconv

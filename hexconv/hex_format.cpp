#include "hexconv/hex_format.h"

// The build chooses the lanes: wide on the host, plain on a 16-bit machine.
#include "lanes.h"

namespace hexconv {

namespace {

constexpr uint8_t lineFeed = 10;
constexpr uint8_t carriageReturn = 13;

constexpr char digitOf(uint8_t nibble) { return static_cast<char>(nibble + (nibble > 9 ? 'A' - 10 : '0')); }

// The value of every character, 0x80 for one that is no hexadecimal digit.
struct DigitTables {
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

uint32_t encodeLine(const uint8_t* __restrict bytes, char* __restrict digits) {
    return lanes::encodeLine(bytes, digits);
}

int decodeFullLine(const char* digits, uint8_t* bytes) { return lanes::decodeFullLine(digits, bytes, tables.values); }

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
        if (s[p] < '0') {  // a separator
            ++p;
            continue;
        }
        uint8_t first = tables.values[s[p]];
        uint8_t second = p + 1 < length ? tables.values[s[p + 1]] : notADigit;
        bytes[count++] = first == notADigit    ? 0
                         : second == notADigit ? first
                                               : static_cast<uint8_t>(first << 4 | second);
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

namespace {

// The characters of the checksum text with blanks, tabs and line feeds
// passed over and letters upper-cased.
struct NumberText {
    const char* text;
    int length;
    int at = 0;

    int peek() {
        while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
        if (at >= length) return -1;
        char c = text[at];
        return c >= 'a' && c <= 'z' ? c - 32 : static_cast<uint8_t>(c);
    }
    void take() { ++at; }
};

// Digits of a base, kept exactly; a value beyond 32 bits stays at the
// largest, which is no checksum either.
float readRadix(NumberText& in, uint32_t base) {
    uint64_t value = 0;
    for (;;) {
        int c = in.peek();
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (digit >= static_cast<int>(base)) break;
        in.take();
        value = value * base + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
    }
    return static_cast<float>(value);
}

}  // namespace

float readChecksumNumber(const char* text, int length) {
    NumberText in{text, length};
    if (in.peek() == '&') {
        in.take();
        int kind = in.peek();
        if (kind == 'H' || kind == 'O') {
            in.take();
            return readRadix(in, kind == 'H' ? 16 : 8);
        }
        return 0;
    }
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.take();
    }
    // Up to 19 significant digits exactly; the rest only move the point.
    uint64_t mantissa = 0;
    int digits = 0;
    int exponent = 0;
    bool point = false;
    for (;;) {
        int c = in.peek();
        if (c == '.' && !point) {
            point = true;
            in.take();
            continue;
        }
        if (c < '0' || c > '9') break;
        in.take();
        if (mantissa == 0 && c == '0') {
            if (point) --exponent;
            continue;
        }
        if (digits < 19) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            ++digits;
            if (point) --exponent;
        } else if (!point) {
            ++exponent;
        }
    }
    int c = in.peek();
    if (c == 'E' || c == 'D') {
        in.take();
        bool negativeExponent = false;
        if (in.peek() == '+' || in.peek() == '-') {
            negativeExponent = in.peek() == '-';
            in.take();
        }
        int written = 0;
        for (c = in.peek(); c >= '0' && c <= '9'; c = in.peek()) {
            in.take();
            if (written < 100000) written = written * 10 + (c - '0');
        }
        exponent += negativeExponent ? -written : written;
    }
    double value = static_cast<double>(mantissa);
    // Powers of ten up to 10^22 are exact in double precision.
    auto powerOfTen = [](int n) {
        double power = 1;
        for (int i = 0; i < n; ++i) power *= 10;
        return power;
    };
    while (mantissa != 0 && exponent > 0 && value < 1e300) {
        int step = exponent > 22 ? 22 : exponent;
        value *= powerOfTen(step);
        exponent -= step;
    }
    while (mantissa != 0 && exponent < 0 && value > 0) {
        int step = -exponent > 22 ? 22 : -exponent;
        value /= powerOfTen(step);
        exponent += step;
    }
    // Beyond the largest single-precision number: infinity, which matches
    // no checksum.
    constexpr double beyondSingle = 3.4028235677973366e38;
    float single = value >= beyondSingle ? __builtin_huge_valf() : static_cast<float>(value);
    return negative ? -single : single;
}

}  // namespace hexconv

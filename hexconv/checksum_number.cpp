#include "hexconv/checksum_number.h"

namespace hexconv {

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

// A whole number of up to 640 bits in 32-bit words, the lowest first:
// room for the largest power of ten a read divides by (10^166) with the
// 25 bits of the quotient above it.
struct Whole {
    static constexpr int words = 20;
    uint32_t word[words] = {};

    explicit Whole(uint32_t value) { word[0] = value; }

    void multiplyAdd(uint32_t factor, uint32_t add) {
        uint32_t carry = add;
        for (uint32_t& w : word) {
            uint64_t product = static_cast<uint64_t>(w) * factor + carry;
            w = static_cast<uint32_t>(product);
            carry = static_cast<uint32_t>(product >> 32);
        }
    }
    void timesPowerOfTen(int32_t n) {
        for (; n > 0; --n) multiplyAdd(10, 0);
    }
    void shiftLeft(int bits) {
        int whole = bits / 32, part = bits % 32;
        for (int i = words - 1; i >= 0; --i) {
            uint32_t high = i >= whole ? word[i - whole] : 0;
            uint32_t low = i > whole ? word[i - whole - 1] : 0;
            word[i] = part == 0 ? high : high << part | low >> (32 - part);
        }
    }
    // halve, subtract and compare look at the lowest `count` words
    // alone, where the words above are 0 in both.
    void halve(int count) {
        for (int i = 0; i < count; ++i) word[i] = word[i] >> 1 | (i + 1 < count ? word[i + 1] << 31 : 0);
    }
    void subtract(const Whole& other, int count) {
        uint32_t borrow = 0;
        for (int i = 0; i < count; ++i) {
            uint64_t difference = static_cast<uint64_t>(word[i]) - other.word[i] - borrow;
            word[i] = static_cast<uint32_t>(difference);
            borrow = static_cast<uint32_t>(difference >> 32) & 1;
        }
    }
    int bitLength() const {
        for (int i = words - 1; i >= 0; --i)
            if (word[i] != 0) return 32 * i + 32 - __builtin_clz(word[i]);
        return 0;
    }
};

// -1, 0 or 1 as a is below, equal to or above b.
int compare(const Whole& a, const Whole& b, int count = Whole::words) {
    for (int i = count - 1; i >= 0; --i)
        if (a.word[i] != b.word[i]) return a.word[i] < b.word[i] ? -1 : 1;
    return 0;
}

constexpr Single signBit = 0x80000000u;
constexpr Single infinity = 0x7F800000u;
constexpr int fractionBits = 23;
// A single is a 24-bit whole number q times 2^-s, for s up to this (the
// denormals' scale).
constexpr int smallestScale = 149;

// The single nearest num / den (num not 0), ties to even. The quotient q
// = num * 2^s / den is brought into [2^23, 2^24) (or below it, for a
// denormal), so that the single's bits are (149 - s) * 2^23 + q: the
// exponent field goes up by one where q's rounding reaches 2^24 or a
// denormal's reaches 2^23.
Single nearestSingle(const Whole& num, const Whole& den) {
    Whole a(0), b(0), top(0);
    auto scale = [&](int s) {
        a = num;
        b = den;
        if (s >= 0)
            a.shiftLeft(s);
        else
            b.shiftLeft(-s);
        top = b;
        top.shiftLeft(fractionBits);
    };
    int s = fractionBits - (num.bitLength() - den.bitLength());
    scale(s);
    if (compare(a, top) < 0) {
        ++s;
        a.shiftLeft(1);
    }
    if (s > smallestScale) scale(s = smallestScale);
    // Long division, a bit at a time: top is b times the quotient's bit,
    // and a stays below twice the first top.
    int count = top.bitLength() / 32 + 1;
    uint32_t q = 0;
    for (int bit = fractionBits; bit >= 0; --bit) {
        q <<= 1;
        if (compare(a, top, count) >= 0) {
            a.subtract(top, count);
            q |= 1;
        }
        top.halve(count);
    }
    a.shiftLeft(1);
    int half = compare(a, b);
    if (half > 0 || (half == 0 && (q & 1) != 0)) ++q;
    Single bits = (static_cast<Single>(smallestScale - s) << fractionBits) + q;
    return bits >= infinity ? infinity : bits;
}

Single singleOfWhole(uint32_t value) { return value == 0 ? 0 : nearestSingle(Whole(value), Whole(1)); }

// Digits of a base, kept exactly; a value beyond 32 bits stays at the
// largest, which is no checksum either.
Single readRadix(NumberText& in, uint32_t base) {
    Whole value(0);
    for (;;) {
        int c = in.peek();
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (digit >= static_cast<int>(base)) break;
        in.take();
        value.multiplyAdd(base, static_cast<uint32_t>(digit));
        if (value.word[1] != 0) value = Whole(0xFFFFFFFFu);
    }
    return singleOfWhole(value.word[0]);
}

// Significant digits kept exactly. A halfway point between two singles
// has at most 113 significant digits, so a number cut after 120 lies on
// the same side of every halfway point as the number cut with a last 1
// standing for the digits cut off, if any is not 0.
constexpr int keptDigits = 120;

}  // namespace

Single readChecksumNumber(const char* text, int length) {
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
    // The number is digits * 10^exponent.
    Whole digits(0);
    int digitCount = 0;
    int32_t exponent = 0;
    bool point = false, cutNotZero = false;
    for (;;) {
        int c = in.peek();
        if (c == '.' && !point) {
            point = true;
            in.take();
            continue;
        }
        if (c < '0' || c > '9') break;
        in.take();
        if (digitCount == 0 && c == '0') {
            if (point) --exponent;
            continue;
        }
        if (digitCount < keptDigits) {
            digits.multiplyAdd(10, static_cast<uint32_t>(c - '0'));
            ++digitCount;
            if (point) --exponent;
        } else {
            cutNotZero |= c != '0';
            if (!point) ++exponent;
        }
    }
    if (cutNotZero) {
        digits.multiplyAdd(10, 1);
        ++digitCount;
        --exponent;
    }
    int c = in.peek();
    if (c == 'E' || c == 'D') {
        in.take();
        bool negativeExponent = false;
        if (in.peek() == '+' || in.peek() == '-') {
            negativeExponent = in.peek() == '-';
            in.take();
        }
        int32_t written = 0;
        for (c = in.peek(); c >= '0' && c <= '9'; c = in.peek()) {
            in.take();
            if (written < 100000) written = written * 10 + (c - '0');
        }
        exponent += negativeExponent ? -written : written;
    }
    Single sign = negative ? signBit : 0;
    if (digitCount == 0) return sign;
    // The number lies in [10^(decade-1), 10^decade): at 10^39 and above
    // it is beyond the largest single (3.4 * 10^38), below 10^-46 it is
    // under half the smallest denormal (1.4 * 10^-45).
    int32_t decade = digitCount + exponent;
    if (decade > 39) return sign | infinity;
    if (decade < -45) return sign;
    Whole power(1);
    if (exponent >= 0)
        digits.timesPowerOfTen(exponent);
    else
        power.timesPowerOfTen(-exponent);
    return sign | nearestSingle(digits, power);
}

bool isChecksumValue(Single number, uint16_t checksum) {
    return (number & ~signBit) == 0 ? checksum == 0 : number == singleOfWhole(checksum);
}

}  // namespace hexconv

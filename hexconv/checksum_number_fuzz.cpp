// Any text into the checksum line's number reader.
//
// The text is read from a buffer of exactly its size (a read past it is
// caught). The result must be the number the text writes, rounded to
// single precision: the text is cleaned of blanks, tabs and line feeds,
// upper-cased, cut where the number ends, and read again by the C library
// (a decimal number with an exponent of E or D; &H hexadecimal, &O octal).
// And the text the writer puts after ";checksum" reads back as the checksum,
// for every checksum.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hexconv/hex_format.h"
#include "hexconv/text_console.h"

namespace {

using namespace hexconv;

void require(bool holds) {
    if (!holds) std::abort();
}

float readExact(const std::string& text) {
    std::vector<char> exact(text.begin(), text.end());
    exact.shrink_to_fit();
    return readChecksumNumber(exact.data(), static_cast<int>(exact.size()));
}

bool isDigit(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0' < base;
    return base == 16 && c >= 'A' && c <= 'F';
}

// What the text says: `value`, or for &H and &O `whole`.
struct Written {
    bool radix = false;
    uint64_t whole = 0;
    bool beyond32Bits = false;
    double value = 0;
};

Written whatTheTextSays(const std::string& text) {
    std::string s;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') continue;
        s += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    Written w;
    size_t i = 0;
    if (!s.empty() && s[0] == '&') {
        w.radix = true;
        if (s.size() < 2 || (s[1] != 'H' && s[1] != 'O')) return w;
        int base = s[1] == 'H' ? 16 : 8;
        for (i = 2; i < s.size() && isDigit(s[i], base); ++i) {
            w.whole = w.whole * static_cast<uint64_t>(base) + static_cast<uint64_t>(s[i] <= '9' ? s[i] - '0' : s[i] - 'A' + 10);
            if (w.whole > 0xFFFFFFFFu) {
                w.beyond32Bits = true;
                w.whole = 0xFFFFFFFFu;
            }
        }
        return w;
    }
    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '.' && !point) {
            point = true;
            number += '.';
        } else if (s[i] >= '0' && s[i] <= '9') {
            digits = true;
            number += s[i];
        } else {
            break;
        }
    }
    if (i < s.size() && (s[i] == 'E' || s[i] == 'D')) {
        ++i;
        std::string exponent = "e";
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent += s[i++];
        bool exponentDigits = false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            exponent += s[i];
            exponentDigits = true;
        }
        if (exponentDigits) number += exponent;
    }
    bool negative = !number.empty() && number[0] == '-';
    w.value = digits ? std::strtod(number.c_str(), nullptr) : negative ? -0.0 : 0.0;
    return w;
}

void requireSingleOf(float read, double value) {
    require(std::signbit(read) == std::signbit(value));
    double magnitude = std::fabs(value);
    // Between the largest single and the first value that rounds to
    // infinity, the reader's own rounding may land on either side.
    if (magnitude > 3.4029e38) {
        require(std::isinf(read));
        return;
    }
    if (magnitude >= 3.4028e38) {
        require(std::isinf(read) || std::fabs(read) >= 3.4028e38f);
        return;
    }
    require(std::isfinite(read));
    double off = std::fabs(static_cast<double>(read) - static_cast<double>(static_cast<float>(value)));
    require(off <= magnitude * 0x1p-22 + 0x1p-148);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool everyChecksumChecked = false;
    if (!everyChecksumChecked) {
        everyChecksumChecked = true;
        for (int checksum = 0; checksum < checksumModulus; ++checksum) {
            char number[24];
            std::string line(";checksum");
            line.append(number, static_cast<size_t>(numberText(checksum, number)));
            require(isChecksumLine(line.data(), static_cast<int>(line.size())));
            require(readExact(line.substr(checksumTextStart)) == static_cast<float>(checksum));
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    float read = readExact(text);
    require(!std::isnan(read));
    Written w = whatTheTextSays(text);
    if (w.radix) {
        if (w.beyond32Bits)
            require(read >= 4294967295.0f);
        else
            require(read == static_cast<float>(w.whole));
    } else {
        requireSingleOf(read, w.value);
    }
    return 0;
}

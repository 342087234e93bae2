// What a checksum text says, read by the C library in floating point: the
// reference that the converter's whole-number reading must give bit for
// bit. And texts made to try it where a reading goes wrong: halfway
// points between two singles and the numbers either side of them, long
// digit strings, the edges of the single-precision range, whole numbers,
// &H and &O, blanks anywhere, and bits of junk.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace hexconv::testing {

inline bool isDigitOf(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0' < base;
    return base == 16 && c >= 'A' && c <= 'F';
}

// The text cleaned of blanks, tabs and line feeds, upper-cased, cut where
// the number ends and read by strtof (&H and &O as a 32-bit number, at
// most the largest, converted to float).
inline float referenceSingle(const std::string& text) {
    std::string s;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') continue;
        s += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    size_t i = 0;
    if (!s.empty() && s[0] == '&') {
        if (s.size() < 2 || (s[1] != 'H' && s[1] != 'O')) return 0;
        int base = s[1] == 'H' ? 16 : 8;
        uint64_t whole = 0;
        for (i = 2; i < s.size() && isDigitOf(s[i], base); ++i) {
            whole =
                whole * static_cast<uint64_t>(base) + static_cast<uint64_t>(s[i] <= '9' ? s[i] - '0' : s[i] - 'A' + 10);
            if (whole > 0xFFFFFFFFu) whole = 0xFFFFFFFFu;
        }
        return static_cast<float>(static_cast<uint32_t>(whole));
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
    if (!digits) return negative ? -0.0f : 0.0f;
    return std::strtof(number.c_str(), nullptr);
}

// A double's exact decimal digits with `precision` digits after the first
// (rounded by printf when fewer than it has), trailing zeros dropped.
inline std::string decimalOf(double value, int precision) {
    std::vector<char> text(static_cast<size_t>(precision) + 32);
    snprintf(text.data(), text.size(), "%.*e", precision, value);
    std::string s(text.data());
    size_t e = s.find('e');
    std::string mantissa = s.substr(0, e), exponent = s.substr(e);
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0') mantissa.pop_back();
        if (mantissa.back() == '.') mantissa.pop_back();
    }
    return mantissa + exponent;
}

// `count` texts from `seed`, none longer than `longest` characters.
inline std::vector<std::string> numberTexts(uint32_t seed, int count, size_t longest) {
    std::mt19937 random(seed);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    auto singleNear = [&]() -> float {
        switch (below(6)) {
            case 0:
                return std::bit_cast<float>(below(0x800000u) >> below(24));  // a denormal, often tiny
            case 1:
                return std::bit_cast<float>(0x7F7FFFFFu - below(64));  // near the largest
            case 2:
                return std::bit_cast<float>(0x00800000u + below(64) - 32);  // about the smallest normal
            case 3:
                return static_cast<float>(below(1u << 26));  // whole numbers about 2^24
            case 4:
                return std::bit_cast<float>(0x44000000u + below(0x1000000u));  // 512 to 2048 and on
            default:
                return std::bit_cast<float>(below(0x7F800000u));
        }
    };
    // Halfway between a single and the next one up (2^128 past the largest).
    auto halfwayAbove = [](float f) {
        float next = std::nextafter(f, INFINITY);
        return (static_cast<double>(f) + (std::isinf(next) ? 0x1p128 : static_cast<double>(next))) / 2;
    };
    // A number in the forms a reading must follow: the point moved and
    // the exponent made up for it, E or D or none, signs, leading zeros,
    // lower case, blanks anywhere.
    auto restyle = [&](const std::string& plain) {
        size_t e = plain.find('e');
        std::string mantissa = plain.substr(0, e);
        int exponent = e == std::string::npos ? 0 : std::atoi(plain.c_str() + e + 1);
        std::string sign;
        if (!mantissa.empty() && (mantissa[0] == '-' || mantissa[0] == '+')) {
            sign = mantissa.substr(0, 1);
            mantissa.erase(0, 1);
        }
        size_t point = mantissa.find('.');
        std::string digits = mantissa;
        if (point != std::string::npos) digits.erase(point, 1);
        int before = point == std::string::npos ? static_cast<int>(digits.size()) : static_cast<int>(point);
        // Value = 0.digits * 10^(before + exponent); put the point after
        // `at` digits (zeros added where it falls outside).
        int at = static_cast<int>(below(static_cast<uint32_t>(digits.size()) + 6)) - 3;
        int written = before + exponent - at;
        if (below(3) == 0 && written > -40 && written < 40) {
            // No exponent: the digits and as many zeros as it takes.
            at += written;
            written = 0;
        }
        std::string body = digits;
        while (at < 0) {
            body.insert(0, "0");
            ++at;
        }
        while (static_cast<size_t>(at) > body.size()) body += '0';
        if (below(4) != 0 || static_cast<size_t>(at) < body.size()) body.insert(static_cast<size_t>(at), ".");
        if (below(4) == 0) body.insert(0, below(3) + 1, '0');
        std::string out = (sign.empty() && below(4) == 0 ? std::string("+") : sign) + body;
        if (written != 0 || below(4) == 0) out += std::string(1, "EeDd"[below(4)]) + std::to_string(written);
        for (int blanks = static_cast<int>(below(3)); blanks > 0; --blanks)
            out.insert(below(static_cast<uint32_t>(out.size()) + 1), 1, " \t\n"[below(3)]);
        return out;
    };
    std::vector<std::string> texts;
    while (static_cast<int>(texts.size()) < count) {
        std::string text;
        switch (below(8)) {
            case 0:
            case 1:
            case 2: {
                // A halfway point between two singles, exactly or cut short,
                // or a double just either side of it.
                double middle = halfwayAbove(singleNear());
                if (below(3) == 0) middle = std::nextafter(middle, below(2) == 0 ? 0.0 : INFINITY);
                static const int precisions[] = {6, 8, 9, 16, 40, 111, 112, 119, 120, 121, 200, 770};
                text = decimalOf(below(5) == 0 ? -middle : middle, precisions[below(12)]);
                break;
            }
            case 3: {
                // Halfway between a single and the next, then a last 1 far
                // down: just above the halfway point.
                double middle = halfwayAbove(singleNear());
                std::string exact = decimalOf(middle, 770);
                size_t e = exact.find('e');
                std::string digits = exact.substr(0, e);
                if (digits.find('.') == std::string::npos) digits += '.';
                digits += std::string(below(150), '0') + "1";
                text = digits + exact.substr(e);
                break;
            }
            case 4:
                text = std::to_string(random() % (below(2) == 0 ? 1u << 26 : 0xFFFFFFFFu)) + std::string(below(3), '0');
                break;
            case 5: {
                uint64_t value = (static_cast<uint64_t>(random()) << 32 | random()) >> below(64);
                char radix[40];
                if (below(2) == 0)
                    snprintf(radix, sizeof radix, below(2) == 0 ? "&H%llX" : "&h%llx",
                             static_cast<unsigned long long>(value));
                else
                    snprintf(radix, sizeof radix, below(2) == 0 ? "&O%llo" : "&o%llo",
                             static_cast<unsigned long long>(value));
                text = radix;
                break;
            }
            case 6: {
                // Exponents at the range's edges.
                static const char* edges[] = {"3.4028235E38",
                                              "3.40282356779733661637539395458142568448E38",
                                              "3.4028236E38",
                                              "1.4E-45",
                                              "7.006492321624085354618647916449580656401E-46",
                                              "7E-46",
                                              "1.1754943E-38",
                                              "1E39",
                                              "1E-46",
                                              "9.9999999E38",
                                              "1.0E-45",
                                              "8E-46",
                                              "2.1E-45"};
                text = edges[below(sizeof edges / sizeof *edges)];
                break;
            }
            default: {
                static const char junk[] = "0123456789.+-eEdD &hHoO\tx5";
                for (uint32_t n = below(20); n > 0; --n) text += junk[below(sizeof junk - 1)];
                texts.push_back(text);
                continue;
            }
        }
        if (text[0] != '&' && below(2) == 0) text = restyle(text);
        if (text.size() <= longest) texts.push_back(text);
    }
    return texts;
}

}  // namespace hexconv::testing

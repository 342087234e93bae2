// The checksum number's reading: texts and the single-precision values
// they read as, for the host's tests and for the 16-bit build's.
#pragma once

#include <cmath>
#include <ostream>

namespace hexconv::testing {

struct NumberCase {
    const char* text;
    float value;
};

inline void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

inline const NumberCase numberCases[] = {
    NumberCase{" 427 ", 427}, NumberCase{"427", 427}, NumberCase{"", 0}, NumberCase{"   ", 0},
    NumberCase{"4 2\t7\n", 427},  // blanks, tabs and line feeds inside the digits
    NumberCase{"+427", 427}, NumberCase{"-427", -427}, NumberCase{"- 4", -4}, NumberCase{"-0", -0.0f},
    NumberCase{"427.0", 427}, NumberCase{"427.", 427}, NumberCase{".5", 0.5f}, NumberCase{"4.27E2", 427},
    NumberCase{"4.27e+2", 427}, NumberCase{"42700D-2", 427}, NumberCase{"4270d-1", 427}, NumberCase{"427E", 427},
    NumberCase{"427E+", 427}, NumberCase{"1.2.3", 1.2f}, NumberCase{"427x9", 427}, NumberCase{"x427", 0},
    NumberCase{"+-5", 0}, NumberCase{"0427", 427}, NumberCase{"&H1AB", 427}, NumberCase{"&h1ab", 427},
    NumberCase{"& H 1 A B", 427}, NumberCase{"&O653", 427}, NumberCase{"&o6538", 427}, NumberCase{"&H", 0},
    NumberCase{"&Q1", 0}, NumberCase{"&17", 0}, NumberCase{"&HFFFFFFFFFF", 4294967295.0f},
    // Rounded to 24 significant bits: a hair off a whole number is that number.
    NumberCase{"427.00000001", 427}, NumberCase{"2047.00001", 2047}, NumberCase{"2047.001", 2047.001f},
    NumberCase{"16777217", 16777216}, NumberCase{"12345678901234567890123", 1.2345679e22f},
    NumberCase{"0.000427E6", 427}, NumberCase{"1E-50", 0}, NumberCase{"1E39", INFINITY},
    NumberCase{"-1E400", -INFINITY}, NumberCase{"1E99999999", INFINITY}};

}  // namespace hexconv::testing

// The number of a checksum line: its text read as a number and rounded to
// single precision in whole-number arithmetic alone, so that a machine
// without a maths coprocessor reads it as the host does, bit for bit.
#pragma once

#include <cstdint>

namespace hexconv {

// The bits of a single-precision number: sign, 8 exponent bits, 23 bits
// of fraction.
using Single = uint32_t;

// The checksum text read as a number and rounded to single precision (to
// nearest, ties to even, tiny numbers as denormals, beyond the largest
// single infinity): blanks, tabs and line feeds passed over anywhere, an
// optional sign, digits with an optional point and an exponent of E or D,
// or &H with hexadecimal and &O with octal digits (beyond 32 bits, the
// largest 32-bit number). The first character that cannot go on ends the
// number; no digits read as 0.
Single readChecksumNumber(const char* text, int length);

// Whether a single is the checksum's value (minus zero is zero too).
bool isChecksumValue(Single number, uint16_t checksum);

}  // namespace hexconv

// The hex text format: bytes as pairs of hexadecimal digits, the checksum
// of a conversion, the rules that divide a text file into lines, and the
// kinds of line (the checksum line's number is in checksum_number.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace hexconv {

constexpr int maxLineLength = 255;
constexpr int bytesPerLine = 32;
constexpr uint8_t endOfTextMark = 26;
constexpr uint16_t checksumModulus = 2048;

// Two characters: the digit of the upper four bits, then of the lower four,
// "0" to "9" and "A" to "F".
void encodeByte(uint8_t value, char* digits);

// Thirty-two bytes as the 64 digits of a data line; returns their sum.
// The two may not overlap.
uint32_t encodeLine(const uint8_t* __restrict bytes, char* __restrict digits);

// `lines` lines of 32 bytes as data lines of 64 digits, a carriage return
// and a line feed each (66 bytes a line), one after the other from `text`;
// returns the sum of the bytes. The two may not overlap.
uint32_t encodeDataLines(const uint8_t* __restrict bytes, int lines, char* __restrict text);

inline uint16_t updateChecksum(uint16_t checksum, uint8_t value) {
    return static_cast<uint16_t>((checksum + value) % checksumModulus);
}

// A line of 64 hexadecimal digits, as the converter writes it, into its 32
// bytes; returns their sum, or -1 (and `bytes` then hold nothing of use)
// when a character is no hexadecimal digit.
int decodeFullLine(const char* digits, uint8_t* bytes);

// The bytes of a data line of 1 to 255 characters, in order, into `bytes`
// (room for 128); returns how many. Characters below "0" between pairs are
// separators; anything else begins a pair of two characters (one at the
// end of the line): a first character that is no hexadecimal digit gives
// 0, a second that is none leaves the value of the first digit.
int decodeDataLine(const char* line, int length, uint8_t* bytes);

// The reader's view of a text file: a stream of characters in which bytes
// 0 are dropped, a carriage return ends a line (its line feed taken with
// it), any other line feed ends a line too (and a carriage return right
// after it is a character of the next), a line ends after 255 characters,
// and a byte 26 ends the line and the text.
struct TextLineReader {
    char line[maxLineLength];
    int length;
    bool lineFeedLast;     // the last byte taken was a line feed that ended a line
    bool lineFeedPending;  // a line ended at a carriage return; a line feed next is its own
    bool ended;            // a byte 26 has been met
};

void startReading(TextLineReader& reader);

// Whether a line begins right at the character `c`, with nothing between
// the lines to pass over: so for every character of code 27 or more.
inline bool beginsLine(TextLineReader& reader, uint8_t c) {
    if (c <= endOfTextMark) return false;
    reader.lineFeedPending = false;
    return true;
}

// Takes what stands between two lines (bytes 0, the line feed of a
// carriage return); returns the bytes used. At a byte 26 the text ends.
int skipBetweenLines(TextLineReader& reader, const uint8_t* data, int count);

// Takes characters into `reader.line` until the line is complete; returns
// the bytes used and sets `complete` when the line is done. A line begins
// with `length` set to 0; one that the data end in the middle of goes on
// with the next data, and at the end of the file it is complete as it stands.
int takeLine(TextLineReader& reader, const uint8_t* data, int count, bool* complete);

// A line that stands whole at the start of `data`: up to 255 characters
// of code 27 or more, ended by a carriage return (whose line feed is taken
// too when it follows), by a line feed or by the 255-character cut.
// Points `line` at it where it stands and returns the bytes used; returns
// 0 for any other line (a byte 0, an end-of-text mark or another character
// below 27 in it, a line that begins with one, or one that runs past the
// data), which takeLine takes.
int takeWholeLine(TextLineReader& reader, const uint8_t* data, int count, const char** line, int* length);

// A line of 64 hexadecimal digits ended by a carriage return (as the
// converter writes its lines) or a line feed, standing whole at the start
// of `data`:
// decoded into `bytes` (32), its line end taken as takeWholeLine takes it;
// returns the bytes used and sets `sum` to the sum of the 32 bytes. 0 for
// any other line (`bytes` then hold nothing of use).
int takeDigitLine(TextLineReader& reader, const uint8_t* data, int count, uint8_t* bytes, int* sum);

// Lines of 64 hexadecimal digits, each ended by a carriage return and a
// line feed, as the converter writes them, that stand one after the other
// at the start of `data`: as many as stand whole there, up to `most`,
// decoded into `bytes` (32 each) and taken with their line ends (66 bytes
// each). Returns how many and adds the sum of their bytes to `sum`; 0,
// with nothing taken, when the first line is no such line (`bytes` hold
// nothing of use past the lines decoded).
constexpr int writtenLineLength = 2 * bytesPerLine + 2;
int takeDigitLines(TextLineReader& reader, const uint8_t* data, int count, uint8_t* bytes, int most, uint32_t* sum);

// ";checksum" or ";CHECKSUM" as the first nine characters.
bool isChecksumLine(const char* line, int length);
constexpr int checksumTextStart = 9;

}  // namespace hexconv

// Any bytes into the hex text reader and decodeDataLine.
//
// The raw input is read as a text file, its data handed over in pieces of
// a size the input chooses, each piece in a buffer of exactly its size (so
// a read past it is caught), with lines copied, lines taken where they
// stand and lines of digits decoded where they stand, several at once
// where they end as written, and every line is decoded. The lines and the
// bytes must be those of a plain character-by-character reading of the
// rules, whatever the pieces.
//
// The input is also taken as a binary file and written as the converter
// writes it: its bytes and zeros up to the next 128, data lines of 32
// bytes, the blank line, the checksum line, the end mark and filler. Read
// back, that text gives exactly those bytes, and its checksum line is
// verified.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hexconv/checksum_number.h"
#include "hexconv/hex_format.h"
#include "hexconv/testing/hex_text_rules.h"
#include "hexconv/text_console.h"

namespace {

using namespace hexconv;
using rules::decodeByTheRules;
using rules::readByTheRules;
using rules::ReadText;

void require(bool holds) {
    if (!holds) std::abort();
}

// --- the converter's reader, fed in pieces ------------------------------------

// The file's data as reads deliver it: pieces of `piece` bytes, each in a
// buffer of its own size.
struct Pieces {
    const std::string& file;
    size_t piece;
    size_t at = 0;
    std::vector<uint8_t> buffer;
    size_t used = 0;

    bool refill() {
        buffer.assign(file.begin() + static_cast<long>(at),
                      file.begin() + static_cast<long>(std::min(file.size(), at + piece)));
        at += buffer.size();
        used = 0;
        buffer.shrink_to_fit();
        return !buffer.empty();
    }
    const uint8_t* data() const { return buffer.data() + used; }
    int left() const { return static_cast<int>(buffer.size() - used); }
};

// How the lines are taken: copied character by character; where they stand
// when they stand whole in the piece, else copied; and as the converter
// does, lines of 64 digits and their carriage return and line feed first,
// several at once, then a line of 64 digits, decoded where they stand, then
// the others as in place.
enum class Taking { copied, inPlace, digitLinesFirst };

// The decoded bytes of a line of 64 digits, and their sum, as the rules
// give them.
void requireDecodedLine(const std::string& line, const uint8_t* bytes, uint32_t* sum) {
    std::vector<uint8_t> expected = decodeByTheRules(line);
    require(expected.size() == bytesPerLine && std::memcmp(bytes, expected.data(), bytesPerLine) == 0);
    for (uint8_t b : expected) *sum += b;
}

// As the conversion goes: the end test, then a line, until the text ends.
ReadText readAsTheConverter(const std::string& file, size_t piece, Taking taking) {
    Pieces in{file, piece, 0, {}, 0};
    TextLineReader reader;
    startReading(reader);
    ReadText text;
    for (;;) {
        if (taking == Taking::digitLinesFirst && !reader.ended) {
            // As many as stand whole in the piece, up to a number the piece's size chooses.
            const int most = 1 + static_cast<int>(piece % 5);
            std::vector<uint8_t> bytes(static_cast<size_t>(most) * bytesPerLine);
            bytes.shrink_to_fit();  // a write past them is caught
            uint32_t sum = 1;
            int lines = takeDigitLines(reader, in.data(), in.left(), bytes.data(), most, &sum);
            require(lines >= 0 && lines <= most && lines * writtenLineLength <= in.left());
            uint32_t expectedSum = 1;
            for (int i = 0; i < lines; ++i) {
                std::string line(reinterpret_cast<const char*>(in.data()) + i * writtenLineLength, 2 * bytesPerLine);
                requireDecodedLine(line, bytes.data() + i * bytesPerLine, &expectedSum);
                text.lines.push_back(line);
            }
            require(sum == expectedSum);
            in.used += static_cast<size_t>(lines * writtenLineLength);
            if (lines > 0) continue;
        }
        if (taking == Taking::digitLinesFirst && !reader.ended) {
            uint8_t bytes[bytesPerLine];
            int sum = -1;
            int used = takeDigitLine(reader, in.data(), in.left(), bytes, &sum);
            require(used >= 0 && used <= in.left());
            if (used > 0) {
                std::string line(reinterpret_cast<const char*>(in.data()), 2 * bytesPerLine);
                require(used >= 2 * bytesPerLine + 1);
                uint32_t expectedSum = 0;
                requireDecodedLine(line, bytes, &expectedSum);
                require(static_cast<uint32_t>(sum) == expectedSum);
                text.lines.push_back(line);
                in.used += static_cast<size_t>(used);
                continue;
            }
        }
        bool atEnd = false;
        for (;;) {
            if (reader.ended) {
                atEnd = true;
                break;
            }
            if (in.left() == 0 && !in.refill()) {
                atEnd = true;
                break;
            }
            in.used += static_cast<size_t>(skipBetweenLines(reader, in.data(), in.left()));
            if (reader.ended) {
                atEnd = true;
                break;
            }
            if (in.left() > 0) break;
        }
        if (atEnd) break;
        if (taking != Taking::copied) {
            const char* line = nullptr;
            int length = -1;
            int used = takeWholeLine(reader, in.data(), in.left(), &line, &length);
            require(used >= 0 && used <= in.left());
            if (used > 0) {
                require(line == reinterpret_cast<const char*>(in.data()));
                require(length >= 1 && length <= maxLineLength && length <= used);
                text.lines.emplace_back(line, static_cast<size_t>(length));
                in.used += static_cast<size_t>(used);
                continue;
            }
        }
        reader.length = 0;
        bool complete = false;
        while (!complete && !reader.ended) {
            if (in.left() == 0 && !in.refill()) break;
            int used = takeLine(reader, in.data(), in.left(), &complete);
            require(used >= 0 && used <= in.left());
            in.used += static_cast<size_t>(used);
            require(reader.length >= 0 && reader.length <= maxLineLength);
        }
        text.lines.emplace_back(reader.line, static_cast<size_t>(reader.length));
    }
    text.endMark = reader.ended;
    return text;
}

std::vector<uint8_t> decode(const std::string& line) {
    // An exact copy: a read past the line's end is caught.
    std::vector<char> exact(line.begin(), line.end());
    exact.shrink_to_fit();
    uint8_t bytes[(maxLineLength + 1) / 2 + 1];
    bytes[sizeof bytes - 1] = 0xA5;
    int n = decodeDataLine(exact.data(), static_cast<int>(exact.size()), bytes);
    require(n >= 0 && n <= (maxLineLength + 1) / 2);
    require(bytes[sizeof bytes - 1] == 0xA5);
    if (exact.size() == 2 * bytesPerLine) {
        // The whole-line decoder: only for 64 digits, and then the same bytes and their sum.
        bool digitsOnly = true;
        for (char c : exact) digitsOnly &= (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        uint8_t full[bytesPerLine];
        int sum = decodeFullLine(exact.data(), full);
        require((sum >= 0) == digitsOnly);
        if (digitsOnly) {
            require(n == bytesPerLine && std::memcmp(full, bytes, bytesPerLine) == 0);
            int expected = 0;
            for (uint8_t b : full) expected += b;
            require(sum == expected);
        }
    }
    return std::vector<uint8_t>(bytes, bytes + n);
}

// --- the writer ------------------------------------------------------------------

// The writer's pieces: encodeLine, whose sums make the checksum as the fast
// path of H does, and the checksum line's number text.
std::string writeAsTheConverter(const std::vector<uint8_t>& bytes, uint16_t* checksum) {
    std::string text;
    *checksum = 0;
    uint16_t byteByByte = 0;
    for (size_t at = 0; at < bytes.size(); at += bytesPerLine) {
        char digits[2 * bytesPerLine];
        uint32_t sum = encodeLine(bytes.data() + at, digits);
        *checksum = static_cast<uint16_t>((*checksum + sum) % checksumModulus);
        for (int i = 0; i < bytesPerLine; ++i)
            byteByByte = updateChecksum(byteByByte, bytes[at + static_cast<size_t>(i)]);
        require(*checksum == byteByByte);
        text.append(digits, sizeof digits);
        text += "\r\n";
    }
    text += "\r\n";
    char number[24];
    text += ";checksum";
    text.append(number, static_cast<size_t>(numberText(*checksum, number)));
    text += "\r\n";
    text += static_cast<char>(endOfTextMark);
    while (text.size() % 128 != 0) text += static_cast<char>(endOfTextMark);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    const size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 67;

    // Any bytes: the reader and the decoder as the rules say.
    ReadText expected = readByTheRules(file);
    for (Taking taking : {Taking::copied, Taking::inPlace, Taking::digitLinesFirst}) {
        for (size_t p : {piece, size_t{16384}}) {
            ReadText read = readAsTheConverter(file, p, taking);
            require(read.lines == expected.lines);
            require(read.endMark == expected.endMark);
        }
    }
    for (const std::string& line : expected.lines) {
        if (line.empty() || line[0] == ';') continue;
        require(decode(line) == decodeByTheRules(line));
    }

    // The same bytes as a binary file, written and read back.
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((size + 127) / 128 * 128, 0);
    uint16_t checksum;
    std::string text = writeAsTheConverter(bytes, &checksum);
    ReadText read = readAsTheConverter(text, piece, Taking::digitLinesFirst);
    require(read.endMark);
    std::vector<uint8_t> decoded;
    int checksumLines = 0;
    for (const std::string& line : read.lines) {
        if (line.empty()) continue;
        if (line[0] == ';') {
            require(isChecksumLine(line.data(), static_cast<int>(line.size())));
            Single number =
                readChecksumNumber(line.data() + checksumTextStart, static_cast<int>(line.size()) - checksumTextStart);
            require(isChecksumValue(number, checksum));
            ++checksumLines;
            continue;
        }
        require(line.size() == 2 * bytesPerLine);
        for (char c : line) require((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
        std::vector<uint8_t> lineBytes = decode(line);
        decoded.insert(decoded.end(), lineBytes.begin(), lineBytes.end());
    }
    require(checksumLines == 1);
    require(decoded == bytes);
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    require(checksum == sum % checksumModulus);
    return 0;
}

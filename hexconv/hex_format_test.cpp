#include "hexconv/hex_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hexconv {
namespace {

using Bytes = std::vector<int>;

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// --- bytes as digits ----------------------------------------------------------

TEST(Encoding, EveryByteIsTwoUpperCaseDigits) {
    struct Case {
        uint8_t value;
        const char* digits;
    };
    for (Case c : {Case{0, "00"}, Case{10, "0A"}, Case{171, "AB"}, Case{255, "FF"}, Case{0x5F, "5F"}}) {
        char digits[2];
        encodeByte(c.value, digits);
        EXPECT_EQ(std::string(digits, 2), c.digits) << int(c.value);
    }
}

TEST(Encoding, EveryByteDecodesBackInALine) {
    uint8_t line[bytesPerLine];
    char digits[2 * bytesPerLine];
    for (int start = 0; start < 256; start += bytesPerLine) {
        uint32_t sum = 0;
        for (int i = 0; i < bytesPerLine; ++i) sum += line[i] = static_cast<uint8_t>(start + i);
        EXPECT_EQ(encodeLine(line, digits), sum);
        for (int i = 0; i < bytesPerLine; ++i) {
            char one[2];
            encodeByte(line[i], one);
            EXPECT_EQ(std::string(digits + 2 * i, 2), std::string(one, 2));
        }
        uint8_t decoded[128];
        ASSERT_EQ(decodeDataLine(digits, 2 * bytesPerLine, decoded), bytesPerLine);
        EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + bytesPerLine),
                  std::vector<uint8_t>(line, line + bytesPerLine));
    }
    // The largest sum a line can have.
    std::fill(line, line + bytesPerLine, 255);
    EXPECT_EQ(encodeLine(line, digits), 32u * 255);
    EXPECT_EQ(std::string(digits, 2 * bytesPerLine), std::string(2 * bytesPerLine, 'F'));
}

// Runs of whole data lines, as H writes them: each line's digits as
// encodeLine gives them, its carriage return and line feed, the sum of
// every byte, and nothing written past the last line end.
TEST(Encoding, DataLinesAreTheLinesDigitsAndLineEnds) {
    for (int lines : {0, 1, 2, 3, 248}) {
        std::vector<uint8_t> bytes(static_cast<size_t>(lines) * bytesPerLine);
        uint32_t sum = 0;
        for (size_t i = 0; i < bytes.size(); ++i) sum += bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
        std::string text(static_cast<size_t>(lines) * writtenLineLength + 1, '*');
        EXPECT_EQ(encodeDataLines(bytes.data(), lines, text.data()), sum) << lines;
        for (int i = 0; i < lines; ++i) {
            char digits[2 * bytesPerLine];
            encodeLine(bytes.data() + i * bytesPerLine, digits);
            EXPECT_EQ(text.substr(static_cast<size_t>(i) * writtenLineLength, writtenLineLength),
                      std::string(digits, sizeof digits) + "\r\n")
                << lines << " lines, line " << i;
        }
        EXPECT_EQ(text.back(), '*') << lines;
    }
}

// Lines of 64 characters, a character of every value in every position: a
// line of digits only gives its 32 bytes and their sum, any other is refused.
TEST(Encoding, FullLinesAreDecodedOnlyWhenEveryCharacterIsADigit) {
    auto digit = [](int c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    const std::string digits = repeat("0123456789abcdefABCDEF", 3).substr(0, 2 * bytesPerLine);
    for (size_t position = 0; position < digits.size(); ++position) {
        for (int c = 0; c < 256; ++c) {
            std::string line = digits;
            line[position] = static_cast<char>(c);
            uint8_t bytes[bytesPerLine];
            int sum = decodeFullLine(line.data(), bytes);
            ASSERT_EQ(sum >= 0, digit(c) >= 0) << "character " << c << " at " << position;
            if (sum < 0) continue;
            int expectedSum = 0;
            for (int i = 0; i < bytesPerLine; ++i) {
                int value =
                    digit(static_cast<uint8_t>(line[2 * i])) * 16 + digit(static_cast<uint8_t>(line[2 * i + 1]));
                ASSERT_EQ(bytes[i], value) << "character " << c << " at " << position << ", byte " << i;
                expectedSum += value;
            }
            ASSERT_EQ(sum, expectedSum) << "character " << c << " at " << position;
        }
    }
}

TEST(Checksum, SumModulo2048) {
    EXPECT_EQ(updateChecksum(2047, 255), 254);
    EXPECT_EQ(updateChecksum(0, 0), 0);
    EXPECT_EQ(updateChecksum(1792, 255), 2047);
    uint16_t checksum = 0;
    for (int i = 0; i < 4096; ++i) checksum = updateChecksum(checksum, 255);
    EXPECT_EQ(checksum, 0);
}

// --- data lines -------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string line;
    Bytes bytes;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DataLines : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DataLines, DecodeIntoTheirBytes) {
    const DecodeCase& c = GetParam();
    uint8_t bytes[128];
    int n = decodeDataLine(c.line.data(), static_cast<int>(c.line.size()), bytes);
    EXPECT_EQ(Bytes(bytes, bytes + n), c.bytes);
}

Bytes withLast(Bytes bytes, int last) {
    bytes.push_back(last);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, DataLines,
    ::testing::Values(
        DecodeCase{"separatorsBetweenPairs", "0a0B ff,10", {10, 11, 255, 16}},
        DecodeCase{"oddLengthEndsWithOneDigit", "0A0BA", {10, 11, 10}},
        DecodeCase{"firstNotADigitGivesZero", "G1", {0}}, DecodeCase{"secondNotADigitKeepsTheFirst", "1G", {1}},
        DecodeCase{"separatorInsideAPairEndsIt", "1 0", {1, 0}}, DecodeCase{"blankPairFirst", "1 20", {1, 32}},
        DecodeCase{"punctuationBelowZeroSeparates", "!\"#$%&'()*+,-./41", {0x41}},
        DecodeCase{"colonAndSemicolonBeginPairsAndEndThem", ":1;2A:", {0, 0, 10}},
        DecodeCase{"controlCharactersSeparate",
                   "\t0A\n\x01"
                   "0B\r",
                   {10, 11}},
        DecodeCase{"highCodesBeginPairsOfZero",
                   "\xff"
                   "1"
                   "A\x80",
                   {0, 10}},
        DecodeCase{"tabEndsAPairAsSecond", "A\t", {10}}, DecodeCase{"lowerCaseDigits", "abcdef", {0xAB, 0xCD, 0xEF}},
        DecodeCase{"checksumTextWithABlankInFront", " ;checksum 427", {0, 0, 12, 0, 0, 66, 7}},
        DecodeCase{"onlySeparators", " ,-./", {}},
        // 64 characters, but not all digits: decoded pair by pair.
        DecodeCase{"sixtyFourWithANonDigitSecond", repeat("1F", 31) + "1G", withLast(Bytes(31, 0x1F), 1)},
        DecodeCase{"sixtyFourWithASeparatorFirst", " " + repeat("1F", 31) + "1", withLast(Bytes(31, 0x1F), 1)},
        DecodeCase{"aLineCutAt255KeepsTheLastFirstDigit", repeat("1F", 127) + "A", withLast(Bytes(127, 0x1F), 10)}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Lines as the converter writes them, taken several at once: a character
// of every value in every position of the second line stops the taking
// before that line exactly when it is no digit.
TEST(Encoding, LinesAsWrittenAreTakenAtOnceUpToOneWithANonDigit) {
    const std::string digits = repeat("0123456789abcdefABCDEF", 3).substr(0, 2 * bytesPerLine);
    for (size_t position = 0; position < digits.size(); ++position) {
        for (int c = 0; c < 256; ++c) {
            std::string second = digits;
            second[position] = static_cast<char>(c);
            const std::string text = digits + "\r\n" + second + "\r\n" + digits + "\r\n";
            uint8_t bytes[3 * bytesPerLine];
            uint32_t sum = 0;
            TextLineReader reader;
            startReading(reader);
            int lines = takeDigitLines(reader, reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<int>(text.size()), bytes, 3, &sum);
            bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
            ASSERT_EQ(lines, digit ? 3 : 1) << "character " << c << " at " << position;
            uint32_t expectedSum = 0;
            for (int i = 0; i < lines; ++i) {
                uint8_t expected[bytesPerLine];
                ASSERT_GE(decodeFullLine(text.data() + i * writtenLineLength, expected), 0);
                for (int k = 0; k < bytesPerLine; ++k) {
                    ASSERT_EQ(bytes[i * bytesPerLine + k], expected[k]) << "character " << c << " at " << position;
                    expectedSum += expected[k];
                }
            }
            ASSERT_EQ(sum, expectedSum) << "character " << c << " at " << position;
        }
    }
}

// --- the text reader ------------------------------------------------------------------

// How the lines are taken: copied character by character; where they stand
// when they stand whole in what was delivered, else copied; and as the
// converter does, lines of 64 digits first, decoded where they stand, then
// the others as in place; and the same with lines of 64 digits and their
// carriage return and line feed first taken several at once (up to three).
enum class Taking { copied, inPlace, digitLinesFirst, digitLinesAtOnce };

// Every line the reader gives, fed as a file's reads would deliver the
// data: `first` bytes, then `chunk` bytes at a time; a "$" after the last
// line says the text ended at a byte 26 rather than at the end of the data.
std::vector<std::string> readLines(const std::string& file, size_t first, size_t chunk, Taking taking) {
    TextLineReader reader;
    startReading(reader);
    std::vector<std::string> lines;
    size_t at = 0;
    size_t pieceEnd = std::min(first, file.size());
    auto data = [&] { return reinterpret_cast<const uint8_t*>(file.data()) + at; };
    auto left = [&] {
        if (at == pieceEnd) pieceEnd = std::min(file.size(), at + chunk);
        return static_cast<int>(pieceEnd - at);
    };
    for (;;) {
        if (taking == Taking::digitLinesAtOnce && !reader.ended) {
            constexpr int most = 3;
            uint8_t bytes[most * bytesPerLine];
            uint32_t sum = 7;  // the lines' sum is added to it
            int n = left();
            int taken = takeDigitLines(reader, data(), n, bytes, most, &sum);
            if (taken > 0) {
                EXPECT_LE(taken * writtenLineLength, n);
                uint32_t expectedSum = 7;
                for (int i = 0; i < taken; ++i) {
                    std::string line(reinterpret_cast<const char*>(data()) + i * writtenLineLength, 2 * bytesPerLine);
                    uint8_t expected[128];
                    EXPECT_EQ(decodeDataLine(line.data(), 2 * bytesPerLine, expected), bytesPerLine);
                    EXPECT_EQ(std::vector<uint8_t>(bytes + i * bytesPerLine, bytes + (i + 1) * bytesPerLine),
                              std::vector<uint8_t>(expected, expected + bytesPerLine));
                    for (int k = 0; k < bytesPerLine; ++k) expectedSum += expected[k];
                    lines.push_back(line);
                }
                EXPECT_EQ(sum, expectedSum);
                at += static_cast<size_t>(taken * writtenLineLength);
                continue;
            }
            EXPECT_EQ(sum, 7u);
        }
        if ((taking == Taking::digitLinesFirst || taking == Taking::digitLinesAtOnce) && !reader.ended) {
            uint8_t bytes[bytesPerLine];
            int sum = -1;
            int used = takeDigitLine(reader, data(), left(), bytes, &sum);
            if (used > 0) {
                std::string line(reinterpret_cast<const char*>(data()), 2 * bytesPerLine);
                uint8_t expected[128];
                EXPECT_EQ(decodeDataLine(line.data(), 2 * bytesPerLine, expected), bytesPerLine);
                EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + bytesPerLine),
                          std::vector<uint8_t>(expected, expected + bytesPerLine));
                int expectedSum = 0;
                for (uint8_t b : bytes) expectedSum += b;
                EXPECT_EQ(sum, expectedSum);
                at += static_cast<size_t>(used);
                lines.push_back(line);
                continue;
            }
        }
        // the end test: what stands between lines passed over, then a byte 26 or nothing left
        bool atEnd = false;
        for (;;) {
            if (reader.ended || at >= file.size()) {
                atEnd = true;
                break;
            }
            int n = left();
            int used = skipBetweenLines(reader, data(), n);
            at += static_cast<size_t>(used);
            if (reader.ended) {
                atEnd = true;
                break;
            }
            if (used < n) break;
        }
        if (atEnd) break;
        if (taking != Taking::copied) {
            const char* line;
            int length;
            int used = takeWholeLine(reader, data(), left(), &line, &length);
            if (used > 0) {
                EXPECT_EQ(line, reinterpret_cast<const char*>(data()));
                at += static_cast<size_t>(used);
                lines.push_back(std::string(line, static_cast<size_t>(length)));
                continue;
            }
        }
        reader.length = 0;
        bool complete = false;
        while (!complete && !reader.ended && at < file.size()) {
            at += static_cast<size_t>(takeLine(reader, data(), left(), &complete));
        }
        lines.push_back(std::string(reader.line, static_cast<size_t>(reader.length)));
    }
    if (reader.ended) lines.push_back("$");
    return lines;
}

struct LineCase {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class TextLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(TextLines, AreDividedByTheReaderRules) {
    const LineCase& c = GetParam();
    for (Taking taking : {Taking::copied, Taking::inPlace, Taking::digitLinesFirst, Taking::digitLinesAtOnce}) {
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}}) {
            EXPECT_EQ(readLines(c.file, chunk, chunk, taking), c.lines)
                << "read " << chunk << " bytes at a time, taken " << static_cast<int>(taking);
        }
    }
}

const std::string digits300 = repeat("0123456789", 30);
const std::string digits64 = repeat("0123456789ABCDEF", 4);
const std::string lowerDigits64 = repeat("0123456789abcdef", 4);

INSTANTIATE_TEST_SUITE_P(
    Reader, TextLines,
    ::testing::Values(
        LineCase{"carriageReturnAndLineFeed", "AB\r\nCD\r\n", {"AB", "CD"}},
        LineCase{"lastLineWithoutALineEnd", "AB\r\nCD", {"AB", "CD"}},
        LineCase{"carriageReturnAlone", "AB\rCD\r", {"AB", "CD"}},
        LineCase{"emptyLinesComeThrough", "\r\n\r\nAB\r\n", {"", "", "AB"}},
        LineCase{"loneLineFeedEndsALine", "AB\nCD\r\n", {"AB", "CD"}},
        LineCase{"lineFeedsAloneThroughout", "AB\n\nCD\n", {"AB", "", "CD"}},
        // A carriage return after a lone line feed is a character of the next line.
        LineCase{"returnAfterALoneLineFeedBeginsTheNextLine", "AB\n\rCD\n\r", {"AB", "\rCD", "\r"}},
        LineCase{"returnAfterARunOfLineFeeds", "A\n\n\rB\rC", {"A", "", "\rB", "C"}},
        LineCase{"lineFeedAfterAReturnThatIsACharacter", "A\n\r\nB", {"A", "\r", "B"}},
        LineCase{"secondReturnAfterALineFeedEndsALine", "A\n\r\rB", {"A", "\r", "B"}},
        LineCase{"secondLineFeedAfterAReturnEndsALine", "AB\r\n\nCD\r\n", {"AB", "", "CD"}},
        LineCase{"lineFeedOfAReturnAfterZeros", std::string("AB\r\0\0\nCD\0\n\0\rE", 14), {"AB", "CD", "\rE"}},
        LineCase{"zeroBytesDroppedEverywhere", std::string("A\0B\r\0\nC\0\0", 10), {"AB", "C"}},
        LineCase{"zerosAfterTheDataAreHarmless", std::string("AB\r\n\0\0\0\0", 8), {"AB"}},
        LineCase{"endOfTextMarkEndsTheText",
                 "AB\r\n\x1a"
                 "CD\r\n",
                 {"AB", "$"}},
        LineCase{"markInsideALineEndsItAfterItsCharacters",
                 "AB\r\nC\x1a"
                 "D\r\n",
                 {"AB", "C", "$"}},
        LineCase{"markAfterALoneLineFeed", "AB\n\x1a", {"AB", "$"}},
        LineCase{"lineCutAfter255Characters", digits300 + "\r\n", {digits300.substr(0, 255), digits300.substr(255)}},
        LineCase{"lineOfExactly255ThenItsEnd", digits300.substr(0, 255) + "\r\nX", {digits300.substr(0, 255), "", "X"}},
        LineCase{"lineFeedsOnlyEndShortLines", repeat("0A0B\n", 60), std::vector<std::string>(60, "0A0B")},
        LineCase{"digitsEndedByLineFeeds",
                 digits64 + "\n" + lowerDigits64 + "\n" + digits64,
                 {digits64, lowerDigits64, digits64}},
        LineCase{"digitsEndedByALineFeedAndAReturn",
                 digits64 + "\n\r" + lowerDigits64 + "\n\r",
                 {digits64, "\r" + lowerDigits64, "\r"}},
        LineCase{"linesOf64DigitsAsWritten", digits64 + "\r\n" + digits64 + "\r\n", {digits64, digits64}},
        LineCase{"moreLinesAsWrittenThanTakenAtOnce",
                 repeat(digits64 + "\r\n", 7) + lowerDigits64 + "\r\n",
                 {digits64, digits64, digits64, digits64, digits64, digits64, digits64, lowerDigits64}},
        LineCase{"aLineAsWrittenWithANonDigitAmongThem",
                 digits64 + "\r\n" + digits64.substr(0, 63) + "G\r\n" + digits64 + "\r\n",
                 {digits64, digits64.substr(0, 63) + "G", digits64}},
        LineCase{
            "digitsEndedByAReturnAlone", digits64 + "\r" + lowerDigits64 + "\r\n\n", {digits64, lowerDigits64, ""}},
        LineCase{"digitsThenAMark", digits64 + "\x1a\r\n", {digits64, "$"}},
        LineCase{"digitsAtTheEndOfTheData", digits64, {digits64}},
        LineCase{"sixtyFiveDigits", digits64 + "0\r\n" + digits64 + "\r\n", {digits64 + "0", digits64}},
        LineCase{
            "digitsAfterALineFeedAtTheCut", repeat("0", 254) + "\n" + digits64 + "\r\n", {repeat("0", 254), digits64}},
        LineCase{"lineFeedRightAfterTheCut", repeat("0", 255) + "\n\rA", {repeat("0", 255), "", "\rA"}},
        LineCase{"nothingAtAll", "", {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Lines taken where they stand, and lines of digits decoded where they
// stand, are the lines copied character by character (the table above and
// the fuzz target hold the copy to the rules): with the data split at
// every offset and a byte 0, 10, 13 or 26 put in every position in turn.
TEST(LinesInPlace, AreTheLinesCopiedWhereverTheDataIsSplit) {
    const std::string digits = repeat("0123456789abcdef", 4);
    struct Text {
        std::string text;
        size_t from, to;  // the positions that take the byte in turn
    };
    const std::string longLine = repeat("0123456789", 29);
    for (const Text& t : {Text{digits + "\r\n" + digits + "\r\n0A\r" + digits + "\r\n", 0, 138},
                          Text{longLine + "\r\n" + digits + "\r\n", 240, 300}}) {
        const size_t to = std::min(t.to, t.text.size());
        for (size_t position = t.from; position < to; ++position) {
            for (char special : {'\0', '\n', '\r', '\x1a'}) {
                std::string file = t.text;
                file[position] = special;
                for (size_t first = 1; first <= file.size(); ++first) {
                    std::vector<std::string> copied = readLines(file, first, 4096, Taking::copied);
                    for (Taking taking : {Taking::inPlace, Taking::digitLinesFirst, Taking::digitLinesAtOnce}) {
                        ASSERT_EQ(readLines(file, first, 4096, taking), copied)
                            << "byte " << int(special) << " at " << position << ", the first read " << first
                            << " bytes, taken " << static_cast<int>(taking);
                    }
                }
            }
        }
    }
}

// --- checksum lines and their number ----------------------------------------------------

TEST(ChecksumLines, OnlyTheTwoSpellingsInTheFirstNineCharacters) {
    struct Case {
        const char* line;
        bool checksum;
    };
    for (Case c : {Case{";checksum 427 ", true}, Case{";CHECKSUM427", true}, Case{";checksum", true},
                   Case{";Checksum 427", false}, Case{";CHECKSUm 1", false}, Case{";checksu", false},
                   Case{" ;checksum 1", false}, Case{";note", false}}) {
        EXPECT_EQ(isChecksumLine(c.line, static_cast<int>(std::string(c.line).size())), c.checksum) << c.line;
    }
}

}  // namespace
}  // namespace hexconv

#include "hexconv/checksum_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "hexconv/testing/number_cases.h"
#include "hexconv/testing/number_reference.h"

namespace hexconv {
namespace {

Single read(const std::string& text) { return readChecksumNumber(text.data(), static_cast<int>(text.size())); }

using testing::NumberCase;

class ChecksumNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ChecksumNumbers, ReadAsSinglePrecision) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(read(c.text), std::bit_cast<Single>(c.value)) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(Reader, ChecksumNumbers, ::testing::ValuesIn(testing::numberCases));

// The whole-number reading against the C library's floating-point one,
// bit for bit: ties, long digit strings, the range's edges, whole
// numbers, &H and &O, blanks and junk.
TEST(ChecksumNumberReading, GivesTheBitsOfTheCLibrarysReading) {
    int wrong = 0;
    for (const std::string& text : testing::numberTexts(1, 300000, 4096)) {
        Single expected = std::bit_cast<Single>(testing::referenceSingle(text));
        Single got = read(text);
        if (got != expected && ++wrong <= 20)
            ADD_FAILURE() << '"' << text << "\": " << std::hex << got << " instead of " << expected;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ChecksumNumberReading, DigitsBeyondThoseKeptStillDecideATie) {
    // 16777217 is halfway between 16777216 and 16777218: to even, unless a
    // digit far down puts it above.
    std::string tie = "16777217." + std::string(200, '0');
    EXPECT_EQ(read(tie), std::bit_cast<Single>(16777216.0f));
    EXPECT_EQ(read(tie + "1"), std::bit_cast<Single>(16777218.0f));
    EXPECT_EQ(read("-" + tie), std::bit_cast<Single>(-16777216.0f));
}

TEST(ChecksumNumberReading, TheNumberIsTheChecksumExactlyWhenItsSingleIs) {
    for (int checksum = 0; checksum < 2048; ++checksum) {
        uint16_t c = static_cast<uint16_t>(checksum);
        float value = static_cast<float>(checksum);
        EXPECT_TRUE(isChecksumValue(std::bit_cast<Single>(value), c)) << checksum;
        EXPECT_FALSE(isChecksumValue(std::bit_cast<Single>(std::nextafter(value, 1e9f)), c)) << checksum;
        EXPECT_FALSE(isChecksumValue(std::bit_cast<Single>(-value - 1), c)) << checksum;
    }
    EXPECT_TRUE(isChecksumValue(std::bit_cast<Single>(-0.0f), 0));
    EXPECT_FALSE(isChecksumValue(std::bit_cast<Single>(-427.0f), 427));
    EXPECT_FALSE(isChecksumValue(std::bit_cast<Single>(INFINITY), 0));
}

}  // namespace
}  // namespace hexconv

// The checksum number's reading and the number text of the 16-bit build
// (floating point on the coprocessor, 64-bit arithmetic in 32-bit steps)
// against the host's, on the reader's table and on numbers at the edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hexconv/hex_format.h"
#include "hexconv/testing/number_cases.h"
#include "hexconv/text_console.h"
#include "testsupport/dosbox.h"

namespace {

std::vector<std::string> checksumTexts() {
    std::vector<std::string> texts;
    for (const auto& c : hexconv::testing::numberCases) texts.push_back(c.text);
    for (const char* t : {"2047", "2048", "0.1", "0.3E1", "1E-45", "1.4E-45", "3.4028234E38", "3.4028236E38",
                          "340282356779733661637539395458142568448", "16777215.5", "16777216.5", "8388608.5",
                          "9.999999999999999999999E22", "123456789012345678901234567890", "-0.0", "&HFFFF",
                          "&O177777", "&H7FFFFFFF", "1E22", "1E23", "4.27E-1", "2047.0000001", "2046.9999999"})
        texts.push_back(t);
    return texts;
}

const std::vector<int64_t> numbers = {0, 1, -1, 9, 10, 99, 100, 427, -427, 2047, 65535, 65536, 1234567, 12345678,
                                      4294967295LL, 4294967296LL, 999999999999LL, -1000000000000LL, INT64_MAX, INT64_MIN};

std::string hostLines() {
    std::string out;
    for (const std::string& t : checksumTexts()) {
        float value = hexconv::readChecksumNumber(t.data(), static_cast<int>(t.size()));
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        char hex[16];
        snprintf(hex, sizeof hex, "%08X\r\n", bits);
        out += hex;
    }
    for (int64_t n : numbers) {
        char text[32];
        out += std::string(text, static_cast<size_t>(hexconv::numberText(n, text))) + "\r\n";
    }
    return out;
}

std::string probeRecords() {
    std::string records;
    for (const std::string& t : checksumTexts()) records += std::string("R") + static_cast<char>(t.size()) + t;
    for (int64_t n : numbers) {
        char bytes[8];
        std::memcpy(bytes, &n, 8);
        records += std::string("N\x08", 2) + std::string(bytes, 8);
    }
    return records;
}

TEST(NumbersInDosbox, ReadAndWrittenAsOnTheHost) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    testsupport::DosBatch batch;
    batch.addFile("NUMBERS.DAT", probeRecords());
    std::vector<testsupport::DosOutcome> outcomes = batch.run({{.command = "NUMPROBE.COM C:\\NUMBERS.DAT"}});
    ASSERT_TRUE(outcomes[0].ran) << batch.log;
    EXPECT_EQ(outcomes[0].code, 0);
    EXPECT_EQ(outcomes[0].out, hostLines());
}

}  // namespace

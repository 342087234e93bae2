// The checksum number's reading and the number text of the 16-bit build
// (whole numbers of many words, 64-bit arithmetic in 32-bit steps) against
// the host's and the C library's, on the reader's table, on numbers at the
// edges and on texts made to find a wrong rounding.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hexconv/checksum_number.h"
#include "hexconv/testing/number_cases.h"
#include "hexconv/testing/number_reference.h"
#include "hexconv/text_console.h"
#include "testsupport/dosbox.h"

namespace {

std::vector<std::string> checksumTexts() {
    std::vector<std::string> texts;
    for (const auto& c : hexconv::testing::numberCases) texts.push_back(c.text);
    for (const char* t : {"2047",
                          "2048",
                          "0.1",
                          "0.3E1",
                          "1E-45",
                          "1.4E-45",
                          "3.4028234E38",
                          "3.4028236E38",
                          "340282356779733661637539395458142568448",
                          "16777215.5",
                          "16777216.5",
                          "8388608.5",
                          "9.999999999999999999999E22",
                          "123456789012345678901234567890",
                          "-0.0",
                          "&HFFFF",
                          "&O177777",
                          "&H7FFFFFFF",
                          "1E22",
                          "1E23",
                          "4.27E-1",
                          "2047.0000001",
                          "2046.9999999"})
        texts.push_back(t);
    for (const std::string& t : hexconv::testing::numberTexts(7, 3000, 255)) texts.push_back(t);
    return texts;
}

const std::vector<int64_t> numbers = {0,
                                      1,
                                      -1,
                                      9,
                                      10,
                                      99,
                                      100,
                                      427,
                                      -427,
                                      2047,
                                      65535,
                                      65536,
                                      1234567,
                                      12345678,
                                      4294967295LL,
                                      4294967296LL,
                                      999999999999LL,
                                      -1000000000000LL,
                                      INT64_MAX,
                                      INT64_MIN};

// What the host makes of each record, one line each: for a text, the C
// library's reading (which the host's own gives bit for bit), with the
// text it came from.
std::vector<std::pair<std::string, std::string>> hostLines() {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const std::string& t : checksumTexts()) {
        uint32_t bits = std::bit_cast<uint32_t>(hexconv::testing::referenceSingle(t));
        char hex[16];
        snprintf(hex, sizeof hex, "%08X", bits);
        lines.emplace_back(t, hex);
    }
    for (int64_t n : numbers) {
        char text[32];
        lines.emplace_back(std::to_string(n), std::string(text, static_cast<size_t>(hexconv::numberText(n, text))));
    }
    return lines;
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

// `machine` as DOSBox-X's runner takes it.
void expectAsOnTheHost(testsupport::Emulator emulator, const std::string& machine = "") {
    testsupport::DosBatch batch(emulator);
    batch.machine = machine;
    batch.addFile("NUMBERS.DAT", probeRecords());
    std::vector<testsupport::DosOutcome> outcomes = batch.run({{.command = "NUMPROBE.COM C:\\NUMBERS.DAT"}});
    ASSERT_TRUE(outcomes[0].ran) << outcomes[0].failure << "\n" << batch.log;
    EXPECT_EQ(outcomes[0].code, 0);
    std::vector<std::pair<std::string, std::string>> expected = hostLines();
    std::istringstream out(outcomes[0].out);
    int wrong = 0;
    size_t count = 0;
    for (std::string line; std::getline(out, line); ++count) {
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << "line " << count;
        line.pop_back();
        ASSERT_LT(count, expected.size());
        if (line != expected[count].second && ++wrong <= 20)
            ADD_FAILURE() << '"' << expected[count].first << "\": " << line << " instead of " << expected[count].second;
    }
    EXPECT_EQ(count, expected.size());
    EXPECT_EQ(wrong, 0);
}

TEST(NumbersInDosbox, ReadAndWrittenAsOnTheHost) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    expectAsOnTheHost(testsupport::Emulator::dosbox);
}

// A 386 without a coprocessor: the reading needs none.
TEST(NumbersInDosboxX, ReadAndWrittenAsOnTheHostWithoutACoprocessor) {
    if (std::string why = testsupport::dosboxXMissing(); !why.empty()) GTEST_SKIP() << why;
    expectAsOnTheHost(testsupport::Emulator::dosboxX, "cputype=386\nfpu=false");
}

}  // namespace

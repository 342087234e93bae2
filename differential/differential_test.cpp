// A fixed set of generated cases of each program on the emulation and in
// DOSBox, and a smaller one in DOSBox-X (scripts/differential.sh runs any
// number of seeds): the two must agree on every case the emulator can
// stand for DOS in.
#include <gtest/gtest.h>

#include <vector>

#include "differential/campaign.h"
#include "testsupport/dosbox.h"

namespace differential {
namespace {

std::vector<uint64_t> seeds(uint64_t count) {
    std::vector<uint64_t> s;
    for (uint64_t i = 1; i <= count; ++i) s.push_back(i);
    return s;
}

void expectAgreement(const Campaign& c) {
    EXPECT_TRUE(c.differences.empty()) << report(c);
    // The cases left out are few: the comparison is of nearly all.
    EXPECT_GE(c.compared() * 10, c.cases * 9) << report(c);
}

TEST(GeneratedCases, TheFinderWritesInDosboxWhatItWritesOnTheEmulation) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    expectAgreement(runFinderCases(seeds(200)));
}

TEST(GeneratedCases, TheConverterShowsAndWritesInDosboxWhatItDoesOnTheEmulation) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    expectAgreement(runConverterCases(seeds(150)));
}

TEST(GeneratedCases, TheRemoverEndsInDosboxAsOnTheEmulation) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    expectAgreement(runRemoverCases(seeds(100)));
}

// DOSBox-X returns hidden files to the converter's listing, and the
// generator hides many: of its cases fewer are compared.
class GeneratedCasesInDosboxX : public testing::Test {
protected:
    void SetUp() override {
        if (std::string why = testsupport::dosboxXMissing(); !why.empty()) GTEST_SKIP() << why;
        judgeBy(testsupport::Emulator::dosboxX);
    }
    void TearDown() override { judgeBy(testsupport::Emulator::dosbox); }
    static void expectAgreementOnHalf(const Campaign& c) {
        EXPECT_TRUE(c.differences.empty()) << report(c);
        EXPECT_GE(c.compared() * 2, c.cases) << report(c);
    }
};

TEST_F(GeneratedCasesInDosboxX, TheFinderWritesWhatItWritesOnTheEmulation) {
    expectAgreement(runFinderCases(seeds(60)));
}

TEST_F(GeneratedCasesInDosboxX, TheConverterShowsAndWritesWhatItDoesOnTheEmulation) {
    expectAgreementOnHalf(runConverterCases(seeds(50)));
}

TEST_F(GeneratedCasesInDosboxX, TheRemoverEndsAsOnTheEmulation) { expectAgreement(runRemoverCases(seeds(30))); }

}  // namespace
}  // namespace differential

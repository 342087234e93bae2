// A fixed set of generated cases of each program on the emulation and in
// DOSBox (scripts/differential.sh runs any number of seeds): the two must
// agree on every case DOSBox can stand for DOS in.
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

}  // namespace
}  // namespace differential

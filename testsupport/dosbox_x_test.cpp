// The DOSBox-X runner's own ways: cases split into starts, a start that
// did not end tried again, and a case that never ends reported as such,
// its neighbour in the start still run.
#include <gtest/gtest.h>

#include "testsupport/dosbox.h"

namespace testsupport {
namespace {

TEST(DosboxXBatch, ACaseThatNeverEndsFailsAloneAndItsNeighbourRuns) {
    if (std::string why = dosboxXMissing(); !why.empty()) GTEST_SKIP() << why;
    DosBatch batch(Emulator::dosboxX);
    batch.casesPerStart = 2;
    batch.attempts = 2;
    std::vector<DosCase> cases = {
        {.command = "RAMIXOUT.COM /?"},
        {.command = "RAMIXOUT.COM", .before = {":AGAIN", "GOTO AGAIN"}},
    };
    // The limit counts from node's start, the emulator's loading included:
    // on a loaded machine that alone has taken over 5 seconds.
    std::vector<DosOutcome> outcomes = batch.run(cases, 12);
    ASSERT_TRUE(outcomes[0].ran) << outcomes[0].failure << "\n" << batch.log;
    EXPECT_EQ(outcomes[0].code, 3);
    EXPECT_NE(outcomes[0].out.find("Usage: ramixout"), std::string::npos) << outcomes[0].out;
    EXPECT_FALSE(outcomes[1].ran);
    EXPECT_NE(outcomes[1].failure.find("every start"), std::string::npos) << outcomes[1].failure;
    // Two starts of both out of time, then the second alone twice; a
    // start that died on its own on the way is tried once more uncounted.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = batch.log.find(what); at != std::string::npos; at = batch.log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("start of cases 0 1: out of time"), 2u) << batch.log;
    EXPECT_EQ(count("start of cases 1: out of time"), 2u) << batch.log;
    EXPECT_LT(count("start of cases 0: died"), static_cast<size_t>(batch.deathsForgiven + batch.attempts)) << batch.log;
}

}  // namespace
}  // namespace testsupport

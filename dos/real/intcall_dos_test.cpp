// The one interrupt call in DOSBox, through FLAGCALL's own handler: the
// handler sees the flags registers() starts from, and the direction flag
// it leaves set is clear again for the compiler's code.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "testsupport/dosbox.h"
#include "testsupport/temp_tree.h"

namespace {

constexpr unsigned carryFlag = 0x0001, interruptFlag = 0x0200, directionFlag = 0x0400;

TEST(InterruptCall, GoesInWithTheRecordsFlagsAndLeavesTheDirectionFlagClear) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempTree c;
    std::filesystem::copy_file(testsupport::dosProgram("FLAGCALL.COM"), c / "FLAGCALL.COM");
    testsupport::BatchRun run = testsupport::runDosboxBatch(c.path(), {"FLAGCALL > OUT.TXT"});
    std::string out = c.read("OUT.TXT");
    std::istringstream words(out);
    std::string in, outWord, now;
    unsigned seen = 0, given = 0, after = 0;
    words >> in >> std::hex >> seen >> outWord >> given >> now >> after;
    ASSERT_EQ(in + outWord + now, "INOUTNOW") << out << run.log;
    EXPECT_EQ(seen & (carryFlag | interruptFlag), carryFlag | interruptFlag) << out;
    EXPECT_EQ(seen & directionFlag, 0u) << out;
    EXPECT_NE(given & directionFlag, 0u) << "the record holds the flags as the handler left them: " << out;
    EXPECT_EQ(after & directionFlag, 0u) << out;
}

}  // namespace

// The built program as a user runs it on the host, where no drive is
// served by a ramix driver.
#include <gtest/gtest.h>

#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"

using testsupport::binary;
using testsupport::RunOptions;

namespace {

testsupport::RunResult ramixout(std::vector<std::string> args, const std::string& input = "",
                                const std::string& directory = "") {
    RunOptions options;
    options.args = std::move(args);
    options.directory = directory;
    return testsupport::run(binary("ramixout"), input, options);
}

}  // namespace

TEST(RamixoutBinary, UsageLine) {
    auto r = ramixout({"/?"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "Usage: ramixout [<drive>] [v] [!]\r\n");
    EXPECT_EQ(r.err, "");
}

TEST(RamixoutBinary, HostDrivesAreNotRamixDevices) {
    testsupport::TempTree t;
    t.file("A.TXT", "x");
    for (auto args : {std::vector<std::string>{"c:"}, {"b!"}, {}}) {
        auto r = ramixout(args, "y\n", t.path());
        std::string letter = args.empty() ? "Z" : std::string(1, static_cast<char>(args[0][0] - 32));
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "Drive " + letter + " is not a ramix device.\r\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(RamixoutBinary, DrivesBeyondTheLastDoNotExist) {
    for (const char* arg : {"1", "[", "@:"}) {
        auto r = ramixout({arg});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, std::string("Drive ") + arg[0] + " does not exist.\r\n");
    }
}

// The built remover given words longer than any DOS command line: a host
// shell passes words of up to 128 KiB. Each is a usage error like any
// other word that is not a drive or "!", answered at once.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/blackbox.h"

TEST(RamixoutBinary, WordsLongerThanASixteenBitCountAreUsageErrors) {
    for (size_t length : {65535u, 65536u, 65537u, 131071u}) {
        for (std::string word : {"c" + std::string(length - 1, 'x'), "c" + std::string(length - 2, ':') + "!"}) {
            testsupport::RunOptions options;
            options.args = {word};
            options.timeoutSeconds = 20;
            testsupport::RunResult r = testsupport::run(testsupport::binary("ramixout"), "", options);
            EXPECT_FALSE(r.timedOut) << length;
            EXPECT_EQ(r.status, 3) << length;
            EXPECT_EQ(r.out, "Usage: ramixout [<drive>] [v] [!]\r\n") << length;
        }
    }
}

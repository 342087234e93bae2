// The built finder in a real terminal, started from a shell in tmux, ended
// from outside by SIGTERM, SIGHUP or SIGINT while it waits for a key: it
// ends at once, the terminal's mode is given back, and the shell goes on
// reading, echoing and running lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <fstream>
#include <string>

#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"
#include "testsupport/tmux_session.h"

namespace {

using testsupport::TmuxSession;

struct SignalCase {
    const char* name;
    int signal;
    bool inPatternEntry;  // else at the drive prompt
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class FinderEndedFromOutside : public testing::TestWithParam<SignalCase> {};

TEST_P(FinderEndedFromOutside, EndsAtOnceAndLeavesAUsableShell) {
    const SignalCase& c = GetParam();
    testsupport::TempTree tree;
    tree.file("Dos/x.txt");
    TmuxSession shell({{"DOS_DRIVE_C", tree.path()}});
    if (!shell.started()) GTEST_SKIP() << "no terminal to test in: " << shell.why();
    ASSERT_TRUE(shell.shellAnswers("ready")) << shell.screen();
    termios before{};
    ASSERT_TRUE(shell.terminalMode(&before));

    // The shell's own process becomes the finder, so its number is known.
    std::string pidFile = shell.files() / "pid";
    shell.type("sh -c 'echo $$ >" + pidFile + "; exec " + testsupport::binary("subdirs") + "'; echo \"status=$?\"",
               true);
    ASSERT_TRUE(shell.waitFor("Drive letter....")) << shell.screen();
    if (c.inPatternEntry) {
        shell.type("cab");
        ASSERT_TRUE(shell.waitFor("accepted).....C:AB")) << shell.screen();
    }
    termios waiting{};
    ASSERT_TRUE(shell.terminalMode(&waiting));
    EXPECT_FALSE(waiting.c_lflag & (ICANON | ECHO));  // it waits in raw mode

    pid_t finder = 0;
    std::ifstream(pidFile) >> finder;
    ASSERT_GT(finder, 0);
    ASSERT_EQ(kill(finder, c.signal), 0);
    EXPECT_TRUE(shell.waitFor("status=" + std::to_string(128 + c.signal))) << shell.screen();

    termios after{};
    ASSERT_TRUE(shell.terminalMode(&after));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_TRUE(shell.shellAnswers("ok")) << shell.screen();
}

INSTANTIATE_TEST_SUITE_P(Finder, FinderEndedFromOutside,
                         testing::Values(SignalCase{"TermAtDrivePrompt", SIGTERM, false},
                                         SignalCase{"HupAtDrivePrompt", SIGHUP, false},
                                         SignalCase{"IntAtDrivePrompt", SIGINT, false},
                                         SignalCase{"TermInPatternEntry", SIGTERM, true},
                                         SignalCase{"HupInPatternEntry", SIGHUP, true},
                                         SignalCase{"IntInPatternEntry", SIGINT, true}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

}  // namespace

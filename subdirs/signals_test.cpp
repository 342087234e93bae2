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
#include "testsupport/ending_signals.h"
#include "testsupport/temp_tree.h"
#include "testsupport/tmux_session.h"

namespace {

using testsupport::TmuxSession;

enum class Wait { atDrivePrompt, inPatternEntry };

class FinderEndedFromOutside : public testing::TestWithParam<testsupport::SignalCase<Wait>> {};

TEST_P(FinderEndedFromOutside, EndsAtOnceAndLeavesAUsableShell) {
    const auto& c = GetParam();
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
    if (c.place == Wait::inPatternEntry) {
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
    testsupport::expectModeKept(before, after);
    EXPECT_TRUE(shell.shellAnswers("ok")) << shell.screen();
}

INSTANTIATE_TEST_SUITE_P(Finder, FinderEndedFromOutside,
                         testing::ValuesIn(testsupport::signalCases<Wait>({{"AtDrivePrompt", Wait::atDrivePrompt},
                                                                           {"InPatternEntry", Wait::inPatternEntry}})),
                         testsupport::SignalCaseName());

}  // namespace

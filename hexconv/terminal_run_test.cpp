// A smoke test of the converter on a real terminal: tmux runs it in an
// 80 x 25 window, keys are sent as a user types them, and the window is
// read back.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"

namespace {

using testsupport::TempTree;

std::string findTmux() {
    const char* path = getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/tmux";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

class TerminalRun : public ::testing::Test {
protected:
    std::string tmux = findTmux();
    TempTree dir;  // the server's socket lives here too, and goes with it

    void SetUp() override {
        if (tmux.empty()) GTEST_SKIP() << "tmux is not installed: the terminal smoke test is skipped";
        dir.file("tmux.conf", "set -g status off\nset -g default-terminal screen\n");
        dir.dir("a");
        dir.dir("b");
    }
    void TearDown() override {
        if (!tmux.empty()) command({"kill-server"});
    }

    testsupport::RunResult command(std::vector<std::string> args) {
        testsupport::RunOptions options;
        options.args = {"-S", dir / "tmux.socket", "-f", dir / "tmux.conf"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.timeoutSeconds = 10;
        return testsupport::run(tmux, "", options);
    }
    // Starts the converter in a new 80 x 25 window; the shell reports its
    // exit status where the converter left the cursor.
    void start() {
        std::string line = "DOS_DRIVE_A='" + dir / "a" + "' DOS_DRIVE_B='" + dir / "b" + "' '" +
                           testsupport::binary("hexconv") + "'; echo rc=$?; sleep 60";
        ASSERT_EQ(command({"new-session", "-d", "-s", "run", "-x", "80", "-y", "25", line}).status, 0);
    }
    void keys(const std::string& key) { command({"send-keys", "-t", "run", key}); }

    std::vector<std::string> window() {
        std::vector<std::string> rows;
        std::istringstream in(command({"capture-pane", "-p", "-t", "run"}).out);
        for (std::string row; std::getline(in, row);) rows.push_back(row);
        rows.resize(25);
        return rows;
    }
    // Waits up to ten seconds for a row (1-based) to show a text.
    bool waitForRow(int row, const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (window()[static_cast<size_t>(row - 1)] == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(TerminalRun, MenuInstructionsBreakKeyAndExitKeepTheScreen) {
    dir.file("a/on.a", "x");
    dir.file("b/prog.com", "x");
    start();
    ASSERT_TRUE(waitForRow(25, "Enter Function Code:")) << ::testing::PrintToString(window());
    std::vector<std::string> rows = window();
    EXPECT_EQ(rows[3], std::string(25, ' ') + "HEX FILE CONVERSION PROGRAM");
    EXPECT_EQ(rows[8], "         D - Switch Default Drive (Current=B:)");
    EXPECT_EQ(rows[11], "PROG    .COM");

    keys("i");
    ASSERT_TRUE(waitForRow(1, "Select desired option from menu:")) << ::testing::PrintToString(window());
    EXPECT_EQ(window()[15], "press any key to return to menu");
    keys("Up");  // an extended key is a key too
    ASSERT_TRUE(waitForRow(25, "Enter Function Code:"));

    keys("C-c");  // the break key redraws the menu and does not end the program
    keys("d");
    ASSERT_TRUE(waitForRow(9, "         D - Switch Default Drive (Current=A:)"));

    EXPECT_EQ(window()[11], "ON      .A");
    keys("d");
    ASSERT_TRUE(waitForRow(9, "         D - Switch Default Drive (Current=B:)"));
    keys("x");
    // The cleared screen stays; the shell goes on at row 2, where the
    // converter left the cursor.
    ASSERT_TRUE(waitForRow(2, "rc=0")) << ::testing::PrintToString(window());
    EXPECT_EQ(window()[0], "");
}

TEST_F(TerminalRun, FailureReportStaysVisibleAfterTheEnd) {
    start();  // drive B holds no file
    ASSERT_TRUE(waitForRow(15, "rc=0")) << ::testing::PrintToString(window());
    std::vector<std::string> rows = window();
    EXPECT_EQ(rows[3], std::string(25, ' ') + "HEX FILE CONVERSION PROGRAM");
    EXPECT_EQ(rows[12], "File not found in line 970");
    EXPECT_EQ(rows[13], "");
}

}  // namespace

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
    std::string socket = "tmux.socket";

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
        options.args = {"-S", dir / socket, "-f", dir / "tmux.conf"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.timeoutSeconds = 10;
        return testsupport::run(tmux, "", options);
    }
    // Starts the converter in a new 80 x 25 window; the shell reports its
    // exit status where the converter left the cursor.
    void start(const std::string& environment = "") {
        std::string line = environment + " DOS_DRIVE_A='" + dir / "a" + "' DOS_DRIVE_B='" + dir / "b" + "' '" +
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
    // A row (1-based) as the terminal shows it, with the escape sequences
    // of its colours and attributes.
    std::string colouredRow(int row) {
        std::istringstream in(command({"capture-pane", "-p", "-e", "-t", "run"}).out);
        std::string line;
        for (int r = 0; r < row && std::getline(in, line); ++r) {}
        return line;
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

// Alt+X reaches the program as an escape and "x" at once: an extended key,
// which selects no function, not Esc and then X, which would end the run.
TEST_F(TerminalRun, AltWithALetterAtTheMenuIsNoFunction) {
    dir.file("b/prog.com", "x");
    start();
    ASSERT_TRUE(waitForRow(25, "Enter Function Code:")) << ::testing::PrintToString(window());
    keys("M-x");
    keys("i");
    ASSERT_TRUE(waitForRow(1, "Select desired option from menu:")) << ::testing::PrintToString(window());
}

// A terminal the screen cannot be drawn on, because its type is unknown or
// it cannot put its cursor at an address, is refused in one line.
TEST_F(TerminalRun, ATerminalWithoutCursorAddressingIsRefusedInOneLine) {
    for (const char* type : {"dumb", "no-such-terminal"}) {
        SCOPED_TRACE(type);
        // A server of its own for each: one that is still going away
        // would refuse the next session on its socket.
        socket = std::string("tmux-") + type + ".socket";
        start(std::string("TERM=") + type);
        ASSERT_TRUE(waitForRow(2, "rc=1")) << ::testing::PrintToString(window());
        EXPECT_EQ(window()[0], std::string("the screen cannot be drawn on a terminal of type ") + type);
        command({"kill-server"});
    }
}

TEST_F(TerminalRun, FailureReportStaysVisibleAfterTheEnd) {
    start();  // drive B holds no file
    ASSERT_TRUE(waitForRow(15, "rc=0")) << ::testing::PrintToString(window());
    std::vector<std::string> rows = window();
    EXPECT_EQ(rows[3], std::string(25, ' ') + "HEX FILE CONVERSION PROGRAM");
    EXPECT_EQ(rows[12], "File not found in line 970");
    EXPECT_EQ(rows[13], "");
}

// Whether a row captured with its escape sequences shows `text`, and
// whether the text begins on a light background (black on light grey), by
// the attributes the sequences before it set.
struct ColouredText {
    bool found = false;
    bool lightBackground = false;
};

ColouredText colouredTextOf(const std::string& row, const std::string& text) {
    ColouredText result;
    bool reverse = false;
    int background = 49;  // the default, black here
    for (size_t i = 0; i < row.size();) {
        if (row[i] != '\x1b') {
            // The text's first character: the attributes now are its own.
            if (!result.found && row.compare(i, text.size(), text) == 0) {
                result.found = true;
                result.lightBackground = reverse ? background != 47 : background == 47;
            }
            ++i;
            continue;
        }
        size_t end = row.find('m', i);
        if (end == std::string::npos) break;
        std::istringstream parameters(row.substr(i + 2, end - i - 2));
        std::string p;
        bool any = false;
        while (std::getline(parameters, p, ';')) {
            any = true;
            int n = p.empty() ? 0 : std::stoi(p);
            if (n == 0) reverse = false, background = 49;
            if (n == 7) reverse = true;
            if (n == 27) reverse = false;
            if ((n >= 40 && n <= 47) || n == 49) background = n;
        }
        if (!any) reverse = false, background = 49;
        i = end + 1;
    }
    return result;
}

// The progress display changes its colours at every update; the terminal
// is drawn at times of its own, so the display is seen in both. (It was
// once drawn every so many changes of the screen: every conversion was
// seen in one of the two alone.) H of a sparse file, again until both have
// been seen: a fast machine converts it between two draws or three, so
// one conversion may show only one.
TEST_F(TerminalRun, ProgressDisplayIsSeenInBothItsColours) {
    dir.file("b/in.bin");
    ASSERT_EQ(truncate((dir / "b/in.bin").c_str(), 64 << 20), 0);
    start();
    ASSERT_TRUE(waitForRow(25, "Enter Function Code:")) << ::testing::PrintToString(window());
    bool seen[2] = {false, false};  // light grey on black, black on light grey
    bool both = false;
    int conversions = 0, looks = 0;
    for (; conversions < 20 && !both; ++conversions) {
        keys("h");
        keys("in.bin");
        keys("Enter");
        keys("out.hex");
        keys("Enter");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::string row = colouredRow(25);
            if (row.find("bytes loaded:") != std::string::npos) break;
            ColouredText working = colouredTextOf(row, " Working  ");
            if (working.found) {
                seen[working.lightBackground] = true;
                ++looks;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << row;
        }
        both = seen[0] && seen[1];
        keys("Enter");
        ASSERT_TRUE(waitForRow(25, "Enter Function Code:")) << ::testing::PrintToString(window());
    }
    EXPECT_TRUE(both) << conversions << " conversions were seen in one colour alone (" << looks << " looks)";
    keys("x");
    EXPECT_TRUE(waitForRow(2, "rc=0")) << ::testing::PrintToString(window());
}

}  // namespace

// The built finder on a terminal: keys arrive one at a time without echo,
// and Ctrl-C ends the program at once with the terminal's mode given back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <string>

#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"

namespace {

class FinderOnTerminal : public testing::Test {
protected:
    void SetUp() override {
        tree.file("Dos/x.txt");
        std::string program = testsupport::binary("subdirs");
        std::string mount = "DOS_DRIVE_C=" + tree.path();
        // The mode is taken before the program starts: once it runs, it
        // may already have switched the terminal to raw keys.
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(master);
            if (login_tty(slave) != 0) _exit(126);
            char* argv[] = {program.data(), nullptr};
            char* envp[] = {mount.data(), nullptr};
            execve(program.c_str(), argv, envp);
            _exit(127);
        }
        close(slave);
    }
    void TearDown() override {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master);
    }

    // Reads what the program shows until `text` has appeared (or half a minute passes).
    bool waitFor(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen.find(text) == std::string::npos) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return false;
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return false;
            screen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    int exitStatus() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    testsupport::TempTree tree;
    int master = -1;
    pid_t pid = -1;
    termios before{};
    std::string screen;
};

TEST_F(FinderOnTerminal, TakesKeysOneAtATimeWithoutEcho) {
    ASSERT_TRUE(waitFor("letter...."));
    type("c");
    ASSERT_TRUE(waitFor("accepted).....C:"));
    termios raw;
    ASSERT_EQ(tcgetattr(master, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
    type("*.tx");
    ASSERT_TRUE(waitFor("C:????????.TX"));
    type("t\r");
    ASSERT_TRUE(waitFor("C:\\DOS"));
    EXPECT_EQ(exitStatus(), 0);
    EXPECT_EQ(screen.find("tx"), std::string::npos);  // only the program's own echo
    termios after;
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// The terminal sends Alt+X as an escape and "x" at once: an extended key,
// which pattern entry answers with a bell, where a lone escape would end it.
TEST_F(FinderOnTerminal, AltWithALetterIsAnExtendedKeyNotEsc) {
    ASSERT_TRUE(waitFor("letter...."));
    type("c");
    ASSERT_TRUE(waitFor("accepted).....C:"));
    type("*\033x");
    ASSERT_TRUE(waitFor("C:????????\a"));
    type(".txt\r");
    ASSERT_TRUE(waitFor("C:\\DOS"));
    EXPECT_EQ(exitStatus(), 0);
}

TEST_F(FinderOnTerminal, CtrlCEndsTheProgramAtOnceAndGivesTheTerminalBack) {
    ASSERT_TRUE(waitFor("letter...."));
    type("c");
    ASSERT_TRUE(waitFor("accepted).....C:"));
    type("ab\x03");
    EXPECT_EQ(exitStatus(), 128 + SIGINT);
    termios after;
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(FinderOnTerminal, TypedAheadKeysAreDiscardedBeforeTheDriveKey) {
    // Keys typed before the program asks for the drive are not the drive key.
    type("x");
    ASSERT_TRUE(waitFor("letter...."));
    usleep(100 * 1000);
    type("\x1b");
    EXPECT_EQ(exitStatus(), 0);
    EXPECT_EQ(screen.find("Nominate"), std::string::npos);
}

}  // namespace

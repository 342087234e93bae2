#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "dos/dos.h"
#include "dos/host/machine.h"

using namespace dos;
using namespace dos::host;

namespace {

struct Reply {
    int count;
    std::string text;  // the stored characters and what follows them up to the CR
};

Reply ask(uint8_t capacity) {
    uint8_t buffer[258];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    buffer[0] = capacity;
    bufferedInput(buffer);
    Reply r{buffer[1], std::string(reinterpret_cast<char*>(buffer + 2), buffer[1] + 1u)};
    EXPECT_EQ(buffer[2 + buffer[1]], '\r');
    EXPECT_EQ(buffer[3 + buffer[1]], 0xEE);  // nothing written past the CR
    return r;
}

// Standard input replaced by another descriptor for the test's length.
class StandardInput {
public:
    explicit StandardInput(int fd) : saved_(dup(0)) { dup2(fd, 0); }
    ~StandardInput() {
        dup2(saved_, 0);
        close(saved_);
    }

private:
    int saved_;
};

}  // namespace

TEST(LineInput, ScriptedLinesAreTakenOneAtATimeAndEchoed) {
    Machine& m = resetMachine();
    m.lineInput.script = {"yes", "", "0123456789abc"};
    EXPECT_EQ(ask(10).text, "yes\r");
    EXPECT_EQ(ask(10).text, "\r");
    Reply full = ask(10);  // room for 9 and the CR
    EXPECT_EQ(full.count, 9);
    EXPECT_EQ(full.text, "012345678\r");
    Reply ended = ask(10);
    EXPECT_EQ(ended.count, 0);
    EXPECT_EQ(m.output.captured, "yes\r\r012345678\r");  // input that ended echoes nothing
    EXPECT_EQ(called(0x210A), 4u);
}

TEST(LineInput, APipeGivesLinesAndKeepsTheRest) {
    Machine& m = resetMachine();
    m.lineInput.fromHost = true;
    m.output.capture = true;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string data = "y\r\nsecond line\nlast";
    ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fds[1]);
    {
        StandardInput in(fds[0]);
        EXPECT_EQ(ask(10).text, "y\r");
        EXPECT_EQ(ask(4).text, "sec\r");    // the LF of the CR LF pair ended no line of its own
        EXPECT_EQ(ask(10).text, "last\r");  // a last line without its end
        EXPECT_EQ(ask(10).count, 0);        // then input ended
    }
    close(fds[0]);
    EXPECT_EQ(m.output.captured, "y\rsec\rlast\r");
}

TEST(LineInput, ATerminalLineIsEditedAndEchoedByTheTerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    tcgetattr(slave, &raw);
    raw.c_lflag &= ~(ICANON | ECHO);  // as a keyboard in raw mode would have left it
    tcsetattr(slave, TCSANOW, &raw);
    Machine& m = resetMachine();
    m.lineInput.fromHost = true;
    // The user types once the line is asked for, as a user would.
    std::thread user([master] {
        termios now{};
        for (int i = 0; i < 5000; ++i) {
            if (tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string typed = "nox\x7fpe\n";  // DEL takes back the x
        ssize_t ignored = write(master, typed.data(), typed.size());
        (void)ignored;
    });
    Reply r{};
    {
        StandardInput in(slave);
        r = ask(10);
        user.join();
        termios after{};
        tcgetattr(0, &after);
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), 0u);  // the mode is given back
    }
    EXPECT_EQ(r.text, "nope\r");
    EXPECT_EQ(m.output.captured, "");  // the terminal echoed, not the system
    char echoed[64] = {};
    ssize_t n = read(master, echoed, sizeof echoed);
    EXPECT_GT(n, 0);
    EXPECT_NE(std::string(echoed, n > 0 ? n : 0).find("no"), std::string::npos);
    close(slave);
    close(master);
}

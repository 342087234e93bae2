// The remover ended from outside (SIGTERM, SIGHUP, SIGINT) while it waits
// at the files question for a line from a terminal or a pipe. On the host
// no drive is served by a ramix driver, so the question is reached only
// in-process, with the model driver: the wait ends at once, the terminal's
// mode is given back, and the disk is left as the question found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "dos/host/machine.h"
#include "ramixout/remover.h"
#include "ramixout/testing/ramix_model.h"
#include "testsupport/ending_signals.h"

using namespace dos::host;

namespace {

const std::string question = "There are still file(s) on drive D.\r\nAre you sure you want to destroy them? ";

enum class Input { terminal, pipe };  // a pipe stays open and silent

// Standard input replaced by another descriptor, and the signals caught
// as the host catches them, for the test's length.
class HostSide {
public:
    explicit HostSide(int fd) : saved_(dup(0)) { dup2(fd, 0); }
    ~HostSide() {
        dup2(saved_, 0);
        close(saved_);
    }

private:
    int saved_;
    testsupport::HostSignals signals_;
};

bool canonical(int fd) {
    termios mode{};
    return tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON);
}

class RemoverEndedFromOutside : public testing::TestWithParam<testsupport::SignalCase<Input>> {};

TEST_P(RemoverEndedFromOutside, AtTheFilesQuestion) {
    const auto& c = GetParam();
    const bool terminal = c.place == Input::terminal;
    int reader = -1, writer = -1;  // the program's side, and the user's
    if (terminal) {
        ASSERT_EQ(openpty(&writer, &reader, nullptr, nullptr, nullptr), 0);
        termios raw{};
        tcgetattr(reader, &raw);
        raw.c_lflag &= ~(ICANON | ECHO);  // a mode the line input must change and give back
        tcsetattr(reader, TCSANOW, &raw);
    } else {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        reader = p[0];
        writer = p[1];
    }
    termios before{};
    if (terminal) tcgetattr(reader, &before);

    Machine& m = resetMachine();
    m.logicalDrives = 6;
    m.lineInput.fromHost = true;
    auto ramix = ramixmodel::RamixModel::install(m);
    ramix->root->addFile("A.TXT");
    std::vector<uint8_t> block = ramix->block();

    // The signal comes once the program waits for the line (on a terminal:
    // once the line input has the terminal in canonical mode). Should the
    // wait not end, a line is typed after 5 seconds so the test ends.
    std::atomic<bool> ended{false};
    std::atomic<bool> typed{false};
    int code;
    HostSide host(reader);
    pthread_t program = pthread_self();
    std::thread user([&] {
        for (int i = 0; i < 5000 && terminal && !canonical(writer); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(program, c.signal);
        for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended) {
            typed = true;
            ssize_t ignored = write(writer, "n\n", 2);
            (void)ignored;
        }
    });
    const char* const words[] = {"RAMIXOUT", "d", nullptr};
    code = runProgram([&] { ramixout::runRemover(2, words); });
    ended = true;
    user.join();
    EXPECT_EQ(code, 128 + c.signal);
    EXPECT_FALSE(typed) << "the wait went on until a line came";
    EXPECT_EQ(m.output.captured, question);
    EXPECT_EQ(ramix->block(), block);  // the disk untouched
    EXPECT_TRUE(m.arena.freed().empty());
    EXPECT_EQ(ramix->reads, 1);
    if (terminal) {
        termios after{};
        ASSERT_EQ(tcgetattr(reader, &after), 0);
        testsupport::expectModeKept(before, after);
    }
    close(reader);
    close(writer);
}

INSTANTIATE_TEST_SUITE_P(Remover, RemoverEndedFromOutside,
                         testing::ValuesIn(testsupport::signalCases<Input>({{"OnTerminal", Input::terminal},
                                                                            {"OnPipe", Input::pipe}})),
                         testsupport::SignalCaseName());

}  // namespace

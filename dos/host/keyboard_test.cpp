#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "dos/host/machine.h"
#include "testsupport/ending_signals.h"

using namespace dos;
using namespace dos::host;

namespace {

// A file descriptor of the test process replaced for one test.
class Redirect {
public:
    Redirect(int target, int replacement) : target_(target), saved_(dup(target)) {
        dup2(replacement, target);
        close(replacement);
    }
    ~Redirect() {
        dup2(saved_, target_);
        close(saved_);
    }

private:
    int target_;
    int saved_;
};

// Every key until the input runs out, and the return code of that end.
struct Taken {
    std::vector<uint16_t> keys;
    int code;
};

Taken takeAll() {
    Taken t;
    t.code = runProgram([&] {
        for (;;) t.keys.push_back(readKey());
    });
    return t;
}

void writeAll(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

}  // namespace

// --- scripted and piped bytes ----------------------------------------------

struct ByteCase {
    const char* what;
    std::string bytes;
    bool breakTakenOver;
    std::vector<uint16_t> keys;
};

void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.what; }

class ScriptedBytes : public testing::TestWithParam<ByteCase> {};

TEST_P(ScriptedBytes, BecomeKeysThenInputRunsOut) {
    Machine& m = resetMachine();
    m.breakTakenOver = GetParam().breakTakenOver;
    m.keyboard.script(GetParam().bytes);
    Taken t = takeAll();
    EXPECT_EQ(t.keys, GetParam().keys);
    EXPECT_EQ(t.code, 1);
    EXPECT_TRUE(m.inputEnded);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Keyboard, ScriptedBytes,
    testing::Values(ByteCase{"letters and Enter with their scan codes", "aZ\r", false, {0x1E61, 0x2C5A, 0x1C0D}},
                    ByteCase{"byte 0 and a scan code: an extended key", "\0H\0;"s, false, {0x4800, 0x3B00}},
                    ByteCase{"byte 0 last: an extended key with scan code 0", "x\0"s, false, {0x2D78, 0x0000}},
                    ByteCase{
                        "Esc, Backspace and delete are plain bytes", "\x1b\b\x7f", false, {0x011B, 0x0E08, 0x0E7F}},
                    ByteCase{"byte 3 is a key when the break is the system's", "\x03", false, {0x2E03}},
                    ByteCase{"byte 3 is the break key when taken over", "\x03q", true, {0x2E03, 0x0000, 0x1071}},
                    ByteCase{"codes above 127 keep their code", "\xe9\xff", false, {0x00E9, 0x00FF}},
                    ByteCase{"nothing at all", "", false, {}}));

TEST(Keyboard, PeekShowsTheNextKeyWithoutTakingIt) {
    Machine& m = resetMachine();
    m.keyboard.script("ab");
    uint16_t key = 0;
    ASSERT_TRUE(peekKey(&key));
    EXPECT_EQ(key, 0x1E61);
    ASSERT_TRUE(peekKey(&key));
    EXPECT_EQ(key, 0x1E61);
    EXPECT_EQ(readKey(), 0x1E61);
    EXPECT_EQ(readKey(), 0x3062);
    EXPECT_FALSE(peekKey(&key));  // nothing left: no key, and no end yet
    EXPECT_FALSE(m.inputEnded);
    EXPECT_EQ(called(0x1601), 3u);
}

TEST(Keyboard, FlushDiscardsNothingScripted) {
    Machine& m = resetMachine();
    m.keyboard.script("xy");
    flushKeyboard();
    EXPECT_EQ(readKey(), 0x2D78);
    flushKeyboard();
    EXPECT_EQ(readKey(), 0x1579);
    EXPECT_EQ(called(0x210C), 2u);
}

TEST(Keyboard, OutputIsSentAndTheScreenDrawnBeforeAWaitAndToldAfterIt) {
    Machine& m = resetMachine();
    static std::string hooks;
    hooks.clear();
    setBeforeKeyWait([] { hooks += "before "; });
    setAfterKeyWait([] { hooks += "after "; });
    m.keyboard.script("\0Hz"s);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    {
        Redirect standardOutput(1, out[1]);
        m.output.capture = false;
        displayChar('A');
        EXPECT_EQ(readKey(), 0x4800);
        EXPECT_EQ(readKey(), 0x2C7A);
    }
    char sent[8] = {};
    EXPECT_EQ(read(out[0], sent, sizeof sent), 1);
    EXPECT_EQ(sent[0], 'A');
    close(out[0]);
    EXPECT_EQ(hooks, "before after before after ");
    EXPECT_EQ(m.keyboard.waits, 2u);
    // A key already made is taken without a wait.
    uint16_t waiting;
    m.keyboard.script("q");
    ASSERT_TRUE(peekKey(&waiting));
    hooks.clear();
    EXPECT_EQ(readKey(), 0x1071);
    EXPECT_EQ(hooks, "");
}

// --- a pipe on standard input ------------------------------------------------

class PipedKeys : public testing::Test {
protected:
    void SetUp() override {
        Machine& m = resetMachine();
        m.keyboard.fromHost = true;
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        writer_ = p[1];
        input_ = std::make_unique<Redirect>(0, p[0]);
    }
    void TearDown() override {
        if (writer_ >= 0) close(writer_);
        input_.reset();
    }
    void endInput() {
        close(writer_);
        writer_ = -1;
    }
    int writer_ = -1;
    std::unique_ptr<Redirect> input_;
};

TEST_F(PipedKeys, TakeOneByteAtATimeAndEndWhenInputRunsOut) {
    writeAll(writer_, "c\0P\r"s + "rest");
    EXPECT_EQ(readKey(), 0x2E63);
    EXPECT_EQ(readKey(), 0x5000);
    EXPECT_EQ(readKey(), 0x1C0D);
    char after[4];
    ASSERT_EQ(read(0, after, 4), 4);  // nothing beyond the keys was taken
    EXPECT_EQ(std::string(after, 4), "rest");
    writeAll(writer_, "\x03");
    endInput();
    Taken t = takeAll();
    EXPECT_EQ(t.keys, std::vector<uint16_t>{0x2E03});
    EXPECT_EQ(t.code, 1);
    EXPECT_TRUE(machine().inputEnded);
}

TEST_F(PipedKeys, PeekDoesNotWaitAndFlushKeepsTheKeys) {
    uint16_t key;
    EXPECT_FALSE(peekKey(&key));
    writeAll(writer_, "k");
    flushKeyboard();
    ASSERT_TRUE(peekKey(&key));
    EXPECT_EQ(key, 0x256B);
    EXPECT_EQ(readKey(), 0x256B);
    endInput();
    EXPECT_FALSE(peekKey(&key));
    EXPECT_EQ(runProgram([] { readKey(); }), 1);
}

TEST_F(PipedKeys, ASignalEndsAWaitAtOnce) {
    testsupport::HostSignals signals;
    pthread_t waiting = pthread_self();
    std::thread sender([waiting] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(waiting, SIGHUP);
    });
    int code = runProgram([] { readKey(); });
    sender.join();
    EXPECT_EQ(code, 128 + SIGHUP);
    EXPECT_FALSE(machine().inputEnded);
}

// --- a terminal on standard input ----------------------------------------------

class TerminalKeys : public testing::Test {
protected:
    void SetUp() override {
        Machine& m = resetMachine();
        m.keyboard.fromHost = true;
        int slave;
        ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave, &before_), 0);
        ASSERT_TRUE(before_.c_lflag & ICANON);
        input_ = std::make_unique<Redirect>(0, slave);
        uint16_t key;
        EXPECT_FALSE(peekKey(&key));  // the first key service puts the terminal in raw mode
    }
    void TearDown() override {
        // The end of the program gives the terminal its mode back.
        EXPECT_EQ(runProgram([] { dos::terminate(0); }), 0);
        termios after;
        ASSERT_EQ(tcgetattr(0, &after), 0);
        EXPECT_EQ(after.c_lflag, before_.c_lflag);
        EXPECT_EQ(after.c_iflag, before_.c_iflag);
        input_.reset();
        close(master_);
    }
    // Types bytes and waits until the terminal has them for reading.
    void type(const std::string& bytes) {
        writeAll(master_, bytes);
        ASSERT_TRUE(readable(0, 2000));
    }
    int master_ = -1;
    termios before_{};
    std::unique_ptr<Redirect> input_;
};

TEST_F(TerminalKeys, RawModeGivesEachKeyAtOnceWithoutEcho) {
    termios raw;
    ASSERT_EQ(tcgetattr(0, &raw), 0);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
    EXPECT_TRUE(raw.c_lflag & ISIG);  // Ctrl-C stays the system's break
    type("a");
    EXPECT_EQ(readKey(), 0x1E61);
    type("\r\x7f\b");
    EXPECT_EQ(readKey(), 0x1C0D);  // Enter is 13, not a line feed
    EXPECT_EQ(readKey(), 0x0E08);  // the terminal's Backspace key
    EXPECT_EQ(readKey(), 0x0E08);
    EXPECT_FALSE(readable(master_, 50));  // nothing echoed
}

TEST_F(TerminalKeys, EscapeSequencesAreOneExtendedKey) {
    struct Case {
        const char* bytes;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"\x1b[A", {0x4800}},           {"\x1b[B", {0x5000}},         {"\x1b[C", {0x4D00}},
        {"\x1b[D", {0x4B00}},           {"\x1bOA", {0x4800}},         {"\x1b[H", {0x4700}},
        {"\x1b[F", {0x4F00}},           {"\x1b[1~", {0x4700}},        {"\x1b[4~", {0x4F00}},
        {"\x1b[2~", {0x5200}},          {"\x1b[3~", {0x5300}},        {"\x1b[5~", {0x4900}},
        {"\x1b[6~", {0x5100}},          {"\x1bOP", {0x3B00}},         {"\x1bOS", {0x3E00}},
        {"\x1b[[A", {0x3B00}},          {"\x1b[15~", {0x3F00}},       {"\x1b[21~", {0x4400}},
        {"\x1b[24~", {0x8600}},         {"\x1b[1;5C", {0x4D00}},      {"\x1b", {0x011B}},
        {"\x1b[99~q", {0x1071}},  // a key the PC lacks is dropped
        {"\x1b\x1b", {0x011B, 0x011B}}, {"\x1b\r", {0x011B, 0x1C0D}},
    };
    for (const Case& c : cases) {
        type(c.bytes);
        std::vector<uint16_t> got;
        for (size_t i = 0; i < c.keys.size(); ++i) got.push_back(readKey());
        EXPECT_EQ(got, c.keys) << "bytes " << testing::PrintToString(std::string(c.bytes));
    }
    uint16_t key;
    EXPECT_FALSE(peekKey(&key));
}

// Alt with a key arrives as an escape and the key at once: the BIOS's Alt
// key where it has one, nothing where it has none.
TEST_F(TerminalKeys, AnEscapeAndAPrintableKeyAtOnceAreThatKeyWithAlt) {
    struct Case {
        const char* bytes;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"\033x", {0x2D00}}, {"\033X", {0x2D00}}, {"\033a", {0x1E00}},  {"\033q", {0x1000}}, {"\033m", {0x3200}},
        {"\033O", {0x1800}}, {"\0331", {0x7800}}, {"\0330", {0x8100}},  {"\033!", {0x7800}}, {"\033-", {0x8200}},
        {"\033=", {0x8300}}, {"\033 ", {0x3920}}, {"\033;q", {0x1071}},  // Alt+; is no key of the BIOS's read key
    };
    for (const Case& c : cases) {
        type(c.bytes);
        std::vector<uint16_t> got;
        for (size_t i = 0; i < c.keys.size(); ++i) got.push_back(readKey());
        EXPECT_EQ(got, c.keys) << "bytes " << testing::PrintToString(std::string(c.bytes));
    }
    // An escape alone, its key typed after the wait for a sequence, is Esc.
    type("\033");
    EXPECT_EQ(readKey(), 0x011B);
    usleep(100 * 1000);
    type("x");
    EXPECT_EQ(readKey(), 0x2D78);
    uint16_t key;
    EXPECT_FALSE(peekKey(&key));
}

TEST_F(TerminalKeys, FlushDiscardsTypedAheadKeys) {
    type("abc\x1b[A");
    uint16_t key;
    ASSERT_TRUE(peekKey(&key));
    flushKeyboard();
    EXPECT_FALSE(peekKey(&key));
    type("d");
    EXPECT_EQ(readKey(), 0x2064);
}

TEST_F(TerminalKeys, TakenOverBreakKeyArrivesAsKeys) {
    machine().breakTakenOver = true;
    uint16_t key;
    EXPECT_FALSE(peekKey(&key));
    termios mode;
    ASSERT_EQ(tcgetattr(0, &mode), 0);
    EXPECT_FALSE(mode.c_lflag & ISIG);
    type("\x03");
    EXPECT_EQ(readKey(), 0x2E03);
    EXPECT_EQ(readKey(), 0x0000);
    machine().breakTakenOver = false;
    EXPECT_FALSE(peekKey(&key));
    ASSERT_EQ(tcgetattr(0, &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ISIG);
}

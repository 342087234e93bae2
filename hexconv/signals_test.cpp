// The built converter in a real terminal, started from a shell in tmux.
// Ended from outside by SIGTERM, SIGHUP or SIGINT while it waits for a key
// (at the menu; at a checksum report, after decoded bytes)
// and while it converts 32 MiB either way: it ends at once with 128 + the
// signal, its files closed as its own end closes them, and the shell gets
// its terminal back as it was. The terminal closed, or piped keys that run
// out, end it with what it holds written too. And the terminal resized under it, below
// 40 x 25 and back, at the menu and while it converts: the run goes on and
// the screen ends right. Without tmux the tests are skipped.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hexconv/testing/built_converter.h"
#include "hexconv/testing/disk_fixture.h"
#include "testsupport/blackbox.h"
#include "testsupport/ending_signals.h"
#include "testsupport/temp_tree.h"
#include "testsupport/tmux_session.h"

namespace hexconv::testing {
namespace {

namespace fs = std::filesystem;
using testsupport::TmuxSession;

constexpr size_t bigInput = size_t{32} << 20;
constexpr size_t bytesBeforeTheChecksum = 1000;

const std::vector<std::string> inputs = {"CHK.HEX", "IN.BIN", "IN.HEX"};

size_t sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// The text of the first 1000 of the bytes, its checksum line, and a data
// line after it: a C of it waits at the checksum report with the last of
// the decoded bytes in a record in part, written with zeros after them
// and held to be completed.
std::string checkedText(const std::string& bytes) {
    std::string checked = hexTextOf(bytes.substr(0, bytesBeforeTheChecksum));
    return checked.substr(0, checked.size() - 1) + "FFFF\r\n";
}

// Those bytes as the end of the run leaves them: one whole record more,
// completed with zeros.
std::string heldBytesWritten(const std::string& bytes) {
    return bytes.substr(0, bytesBeforeTheChecksum) + std::string(24, '\0');
}

// Whether the process has gone (or is only a zombie).
bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// How often a conversion that a loaded machine let end too soon, before
// what was to come in its middle, is made again in all.
constexpr int attemptsAtMost = 5;

// The drive every case works on, made once: IN.BIN of 32 MiB, IN.HEX its
// text, CHK.HEX the text of its first 1000 bytes with the checksum line
// and a data line after it.
class ConverterInATerminal : public ::testing::Test {
protected:
    static inline testsupport::TempTree* drive = nullptr;
    static inline std::string bytes, text;
    static inline std::vector<FileStamp> inputStamps;

    static void SetUpTestSuite() {
        drive = new testsupport::TempTree;
        bytes = patternBytes(bigInput);
        text = hexTextOf(bytes);
        drive->file("IN.BIN", bytes);
        drive->file("IN.HEX", text);
        drive->file("CHK.HEX", checkedText(bytes));
        for (const std::string& name : inputs) inputStamps.push_back(stampOf(*drive / name));
    }
    static void TearDownTestSuite() {
        delete drive;
        drive = nullptr;
        bytes.clear();
        text.clear();
        inputStamps.clear();
    }

    std::unique_ptr<TmuxSession> shell;
    termios before{};
    pid_t converter = 0;

    // The converter started from the shell in an 80 x 25 terminal, at its
    // menu; the shell's own process becomes the converter, so its number
    // is known.
    void SetUp() override {
        // Under the sanitizers the leak check at the end of a converter whose
        // terminal was taken away can spin for half a minute on a loaded
        // machine; leaks are looked for in the headless and in-process runs.
        const char* sanitizer = getenv("ASAN_OPTIONS");
        std::string options = std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
        shell = std::make_unique<TmuxSession>(std::vector<std::pair<std::string, std::string>>{
            {"DOS_DRIVE_A", drive->path()}, {"DOS_DRIVE_B", drive->path()}, {"ASAN_OPTIONS", options}});
        if (!shell->started()) GTEST_SKIP() << "no terminal to test in: " << shell->why();
        ASSERT_TRUE(shell->shellAnswers("ready")) << shell->screen();
        ASSERT_TRUE(shell->terminalMode(&before));
        ASSERT_NO_FATAL_FAILURE(startConverter());
    }
    void startConverter() {
        std::string pidFile = shell->files() / "pid";
        // At the lowest priority: a conversion of 32 MiB is over in some
        // 40 ms, and on a loaded machine the test must still see it begin
        // and signal it before it ends.
        shell->type("sh -c 'echo $$ >" + pidFile + "; exec nice -n 19 " + testsupport::binary("hexconv") +
                        "'; echo \"status=$?\"",
                    true);
        ASSERT_TRUE(shell->waitFor("Enter Function Code:")) << shell->screen();
        std::ifstream(pidFile) >> converter;
        ASSERT_GT(converter, 0);
    }
    void TearDown() override {
        if (converter > 0) kill(converter, SIGKILL);  // only if a test left it running
        shell.reset();
        if (!drive) return;
        for (const std::string& name : namesIn(drive->path()))
            if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) fs::remove(*drive / name);
    }

    static std::vector<std::string> namesIn(const std::string& directory) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A function key, then the two names, each ended by Enter.
    void convert(const std::string& key, const std::string& input, const std::string& output) {
        shell->type(key);
        shell->type(input, true);
        shell->type(output, true);
    }

    // `key` converting `input` to `output` (typed as the host names it),
    // ended by `signal` once the output is being written; `out` receives
    // what the output holds then. A conversion that a loaded machine let
    // end before the signal came (`over` tells) says nothing of one ended
    // in its middle: it is made again, by a converter started anew.
    template <class Over>
    void convertEndedBy(int signal, const std::string& key, const std::string& input, const std::string& output,
                        Over over, std::string* out) {
        for (int attempt = 0; attempt < attemptsAtMost; ++attempt) {
            if (attempt > 0) ASSERT_NO_FATAL_FAILURE(startConverter());
            fs::remove(*drive / output);
            convert(key, input, output);
            ASSERT_TRUE(waitForWriting(*drive / output));
            expectEndedBy(signal);
            *out = readFile(*drive / output);
            if (!over(*out)) return;
        }
    }

    // Until the converter has written into the file (half a minute at most:
    // a loaded machine under the sanitizers is slow).
    bool waitForWriting(const std::string& path) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sizeOf(path) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    bool waitForScreen(const std::string& expected) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shell->screen() != expected) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The signal ends the run at once; the shell has its terminal back as
    // it had it, and reads, echoes and runs lines again.
    void expectEndedBy(int signal) {
        ASSERT_EQ(kill(converter, signal), 0);
        EXPECT_TRUE(shell->waitFor("status=" + std::to_string(128 + signal))) << shell->screen();
        converter = 0;
        termios after{};
        ASSERT_TRUE(shell->terminalMode(&after));
        testsupport::expectModeKept(before, after);
        EXPECT_TRUE(shell->shellAnswers("ok")) << shell->screen();
    }

    void expectInputsUntouched() const {
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(stampOf(*drive / inputs[i]) == inputStamps[i]) << inputs[i] << " was changed";
    }
};

// --- ended from outside -------------------------------------------------------------

enum class Where { atTheMenu, atAChecksumReport, convertingToHex, convertingFromHex };

class EndedFromOutside : public ConverterInATerminal,
                         public ::testing::WithParamInterface<testsupport::SignalCase<Where>> {};

TEST_P(EndedFromOutside, EndsAtOnceClosingItsFilesAndGivesTheTerminalBack) {
    const auto& c = GetParam();
    termios waiting{};
    ASSERT_TRUE(shell->terminalMode(&waiting));
    EXPECT_FALSE(waiting.c_lflag & (ICANON | ECHO | ISIG));  // raw, the break key taken over

    switch (c.place) {
        case Where::atTheMenu:
            expectEndedBy(c.signal);
            EXPECT_EQ(namesIn(drive->path()), inputs);
            break;
        case Where::atAChecksumReport: {
            convert("c", "chk.hex", "out.bin");
            ASSERT_TRUE(shell->waitFor(" Checksum found...and verified. <enter>")) << shell->screen();
            expectEndedBy(c.signal);
            // The decoded bytes in whole records, the last completed with
            // zeros.
            EXPECT_TRUE(readFile(*drive / "OUT.BIN") == heldBytesWritten(bytes));
            break;
        }
        case Where::convertingToHex: {
            std::string out;
            ASSERT_NO_FATAL_FAILURE(convertEndedBy(
                c.signal, "h", "IN.BIN", "OUT.HEX",
                [](const std::string& o) { return o.find('\x1a') == text.size() - 1; }, &out));
            size_t mark = out.find('\x1a');
            // What was written, then the end mark and filler the end writes.
            EXPECT_EQ(out.size() % 128, 0u);
            ASSERT_NE(mark, std::string::npos);
            EXPECT_LT(mark, text.size() - 1)
                << "the conversion was over before the signal, " << attemptsAtMost << " times";
            EXPECT_TRUE(out.compare(0, mark, text, 0, mark) == 0) << "not the text up to the mark";
            EXPECT_EQ(out.find_first_not_of('\x1a', mark), std::string::npos);
            EXPECT_LE(out.size() - mark, 128u);
            break;
        }
        case Where::convertingFromHex: {
            std::string out;
            ASSERT_NO_FATAL_FAILURE(convertEndedBy(
                c.signal, "c", "IN.HEX", "OUT.BIN", [](const std::string& o) { return o.size() >= bytes.size(); },
                &out));
            // Whole records of the bytes decoded, the last completed with zeros.
            ASSERT_GT(out.size(), 0u);
            ASSERT_EQ(out.size() % 128, 0u);
            EXPECT_LT(out.size(), bytes.size())
                << "the conversion was over before the signal, " << attemptsAtMost << " times";
            size_t lastRecord = out.size() - 128;
            EXPECT_TRUE(out.compare(0, lastRecord, bytes, 0, lastRecord) == 0) << "not the bytes decoded";
            size_t same = lastRecord;
            while (same < out.size() && out[same] == bytes[same]) ++same;
            EXPECT_EQ(out.find_first_not_of('\0', same), std::string::npos);
            break;
        }
    }
    expectInputsUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Converter, EndedFromOutside,
    ::testing::ValuesIn(testsupport::signalCases<Where>({{"AtTheMenu", Where::atTheMenu},
                                                         {"AtAChecksumReport", Where::atAChecksumReport},
                                                         {"ConvertingToHex", Where::convertingToHex},
                                                         {"ConvertingFromHex", Where::convertingFromHex}})),
    testsupport::SignalCaseName());

// --- the terminal gone, the keys run out --------------------------------------------

TEST_F(ConverterInATerminal, TheTerminalClosedAtAChecksumReportStillGetsTheHeldBytesWritten) {
    convert("c", "chk.hex", "out.bin");
    ASSERT_TRUE(shell->waitFor(" Checksum found...and verified. <enter>")) << shell->screen();
    shell.reset();  // the terminal goes away: a hang-up, and input that ends
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!gone(converter) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(gone(converter)) << "the converter outlived its terminal";
    converter = 0;
    EXPECT_TRUE(readFile(*drive / "OUT.BIN") == heldBytesWritten(bytes));
    expectInputsUntouched();
}

TEST(KeysThatRunOut, AtAChecksumReportStillGetTheHeldBytesWritten) {
    testsupport::TempTree b;
    std::string bytes = patternBytes(bytesBeforeTheChecksum);
    b.file("CHK.HEX", checkedText(bytes));
    testsupport::RunOptions options;
    options.env = {{"DOS_DRIVE_B", b.path()}};
    testsupport::RunResult r = testsupport::run(testsupport::binary("hexconv"), "cchk.hex\rout.bin\r", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "input ended while the program waited for a key\n");
    EXPECT_EQ(screenRows(r.out)[24], " Checksum found...and verified. <enter>");
    EXPECT_TRUE(b.read("OUT.BIN") == heldBytesWritten(bytes));
}

// --- the terminal resized -------------------------------------------------------------

TEST_F(ConverterInATerminal, ResizedBelowFortyByTwentyFiveAndBackTheRunGoesOnAndTheScreenEndsRight) {
    const std::string menu = shell->screen();
    ASSERT_NE(menu.find("HEX FILE CONVERSION PROGRAM"), std::string::npos) << menu;

    // At the menu: smaller than the screen, 40 columns' worth, and back.
    for (auto [columns, rows] : {std::pair{30, 20}, {39, 24}, {60, 25}, {80, 25}}) {
        ASSERT_TRUE(shell->resize(columns, rows));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    shell->type("q");  // no function: the menu is drawn again
    EXPECT_TRUE(waitForScreen(menu)) << shell->screen() << "----- expected\n" << menu;

    // While H converts 32 MiB, again and again; once more, from the menu
    // as it was, when the conversion was over before the first resize.
    // After it the menu's rows, and on row 25 the completion report.
    std::string report = menu.substr(0, menu.rfind("Enter Function Code:")) + "B:OUT.HEX created.  " +
                         std::to_string(bigInput) + "  bytes loaded: <enter>\n";
    int duringTheConversion = 0;
    for (int attempt = 0; attempt < attemptsAtMost && duringTheConversion == 0; ++attempt) {
        if (attempt > 0) {
            ASSERT_TRUE(waitForScreen(report)) << shell->screen();
            fs::remove(*drive / "OUT.HEX");
            shell->type("", true);
            ASSERT_TRUE(waitForScreen(menu)) << shell->screen();
        }
        convert("h", "in.bin", "out.hex");
        ASSERT_TRUE(waitForWriting(*drive / "OUT.HEX"));
        for (int i = 0; i < 6; ++i) {
            if (sizeOf(*drive / "OUT.HEX") < text.size()) ++duringTheConversion;
            ASSERT_TRUE(shell->resize(i % 2 ? 39 : 30, i % 2 ? 24 : 20));
            ASSERT_TRUE(shell->resize(80, 25));
        }
    }
    EXPECT_GT(duringTheConversion, 0) << "the conversion was over before the terminal was resized, " << attemptsAtMost
                                      << " times";
    EXPECT_TRUE(waitForScreen(report)) << shell->screen();
    std::string out = readFile(*drive / "OUT.HEX");
    EXPECT_TRUE(out.compare(0, text.size(), text) == 0) << "the text is not the whole conversion";
    EXPECT_EQ(out.size(), (text.size() + 127) / 128 * 128);

    shell->type("", true);  // back to the menu, which now lists OUT.HEX too
    std::string listed = menu;
    std::string listing = "CHK     .HEX IN      .BIN IN      .HEX";
    listed.replace(listed.find(listing), listing.size(), listing + " OUT     .HEX");
    EXPECT_TRUE(waitForScreen(listed)) << shell->screen();

    shell->type("x");
    EXPECT_TRUE(shell->waitFor("status=0")) << shell->screen();
    converter = 0;
    EXPECT_TRUE(shell->shellAnswers("ok")) << shell->screen();
    expectInputsUntouched();
}

}  // namespace
}  // namespace hexconv::testing

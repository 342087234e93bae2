#include "hexconv/file_prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hexconv/converter_state.h"
#include "hexconv/testing/disk_fixture.h"
#include "hexconv/text_console.h"
#include "testsupport/temp_tree.h"

namespace hexconv {
namespace {

namespace fs = std::filesystem;
using testing::patternBytes;
using testing::textsAt;

const std::string emptyStatus(const char* label) { return textsAt({{1, label}, {20, " OUT= "}}); }

// The input field after " NOT FOUND " went over the name typed there.
std::string notFoundOver(std::string typed) {
    for (char& c : typed) c = c > 96 ? static_cast<char>(c - 32) : c;
    typed.resize(14, ' ');
    typed.replace(0, 11, " NOT FOUND ");
    return textsAt({{1, "BIN= "}, {6, typed}, {20, " OUT= "}});
}

class FilePrompts : public testing::DiskFixture {
protected:
    FilePrompts() { put("X.COM", "program"); }
};

TEST_F(FilePrompts, StatusLineWithBothFieldsEmpty) {
    for (const char* keys : {"h", "c"}) {
        runWithKeys(keys);
        EXPECT_EQ(row(25).substr(0, 39), std::string(keys[0] == 'h' ? "BIN= " : "HEX= ") + std::string(14, ' ') +
                                             " OUT= " + std::string(14, ' '));
        EXPECT_EQ(trimmedRow(25), emptyStatus(keys[0] == 'h' ? "BIN= " : "HEX= "));
        EXPECT_EQ(cursorRow(), 25);
        EXPECT_EQ(cursorColumn(), 6);
        EXPECT_EQ(state.fieldColumn, 6);
    }
}

TEST_F(FilePrompts, TheSameThirtyNineColumnsInFortyColumns) {
    setWidth(40);
    runWithKeys("cnothere.hex\rx.com\r");
    std::vector<std::string> rows = statusRowsAtWaits();
    auto pause = std::find_if(rows.begin(), rows.end(),
                              [](const std::string& r) { return r.find("NOT FOUND") != std::string::npos; });
    ASSERT_NE(pause, rows.end());
    EXPECT_EQ(*pause, notFoundOver("nothere.hex").replace(0, 3, "HEX"));
    EXPECT_EQ(trimmedRow(25), textsAt({{1, "HEX= X.COM"}, {20, " OUT= "}}));
    EXPECT_EQ(row(25)[39], ' ');
    EXPECT_EQ(cursorColumn(), 26);
    EXPECT_STREQ(state.inputName, "B:X.COM");
}

TEST_F(FilePrompts, KeysAreFoldedAndEchoedOneColumnEach) {
    // Above 96 take 32 off; Esc and Tab are taken in, extended keys are not.
    runWithKeys(std::string("hab{|}~\x7f\xe1") + std::string("\0\x3b\0\x48", 4) + "\x1b\t9");
    EXPECT_EQ(row(25).substr(5, 12), "AB[\\]^_\xc1\x1b\t9 ");
    EXPECT_EQ(cursorColumn(), 17);
}

TEST_F(FilePrompts, BackspaceBlanksTheLastCharacter) {
    // The screen before each key: keys h, \b, \b (nothing to take back at
    // first), a, b, \b, c, \b, \b.
    runWithKeys("h\b\bab\bc\b\b");
    std::vector<std::string> rows = statusRowsAtWaits();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[3], emptyStatus("BIN= "));
    EXPECT_EQ(rows[5], textsAt({{1, "BIN= AB"}, {20, " OUT= "}}));
    EXPECT_EQ(rows[7], textsAt({{1, "BIN= AC"}, {20, " OUT= "}}));
    EXPECT_EQ(rows[9], emptyStatus("BIN= "));
    EXPECT_EQ(cursorColumn(), 6);
}

TEST_F(FilePrompts, AFullFieldTakesNoMoreKeysAndGoesOn) {
    runWithKeys("hABCDEFGH.COMXYZW\b\b\r");
    std::vector<std::string> rows = statusRowsAtWaits();
    // Before the first backspace: fourteen characters, " OUT= " untouched.
    EXPECT_EQ(rows[rows.size() - 5], textsAt({{1, "BIN= ABCDEFGH.COMXY"}, {20, " OUT= "}}));
    // B:ABCDEFGH.COM does not exist: the prompt goes on.
    EXPECT_EQ(rows[rows.size() - 2], notFoundOver("ABCDEFGH.COM"));
    EXPECT_EQ(trimmedRow(25), emptyStatus("BIN= "));
}

struct NameCase {
    const char* keys;
    const char* name;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.keys)); }

class DefaultDrive : public FilePrompts, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DefaultDrive, GoesInFrontOfANameWithoutOne) {
    runWithKeys(GetParam().keys);
    EXPECT_STREQ(state.inputName, GetParam().name);
    EXPECT_EQ(cursorColumn(), 26);  // on to the output field
    EXPECT_EQ(state.fieldColumn, 26);
}

INSTANTIATE_TEST_SUITE_P(Names, DefaultDrive,
                         ::testing::Values(NameCase{"hx.com\r", "B:X.COM"}, NameCase{"ha:x.com\r", "A:X.COM"},
                                           NameCase{"dhX.COM\r", "A:X.COM"}, NameCase{"dhb:X.com\r", "B:X.COM"}));

class NotFound : public FilePrompts, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotFound, StaysForThePauseThenTheFieldsAreEmpty) {
    tree.file("outside.bin", "outside");
    tree.file("disk/SUB/INNER.BIN", "inner");
    runWithKeys(std::string("h") + GetParam() + "\r");
    std::vector<std::string> rows = statusRowsAtWaits();
    ASSERT_GE(rows.size(), 2u);
    // The pause comes before the last wait, for the first key of the new prompt.
    EXPECT_EQ(rows[rows.size() - 2], notFoundOver(GetParam()));
    EXPECT_EQ(trimmedRow(25), emptyStatus("BIN= "));
    EXPECT_EQ(cursorColumn(), 6);
    EXPECT_EQ(m.calls[0x1586], 1u);  // one pause
    EXPECT_EQ(m.calls[0x213C], 0u);  // nothing created
}

// Names that do not exist, and names that would reach outside drive B.
INSTANTIATE_TEST_SUITE_P(Names, NotFound,
                         ::testing::Values("nothere.bin", "", "b:", "..\\outside.bin", "../outside.bin",
                                           "\\outside.bin", "sub\\inner.bin", "con", "x.com.bak", "q:x.com", "x.co?",
                                           "*.*", "?.com"));

// --- the output named as the input, however it is spelled --------------------------

struct OutputCase {
    const char* keys;
    uint8_t failure;  // 0: created
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.keys)); }

// TEST.BIN and TEST.HEX on drives A and B (one directory), C on another
// directory; on DOS 5, which names files itself, and on DOS 2, where the
// converter does.
class OutputNamingTheInput : public FilePrompts, public ::testing::WithParamInterface<OutputCase> {
protected:
    testsupport::TempTree other;
    const std::string binary = patternBytes(100);
    const std::string text = "0102\r\n";

    OutputNamingTheInput() {
        put("TEST.BIN", binary);
        put("TEST.HEX", text);
        m.drives[2].volume = std::make_shared<dos::host::HostVolume>(other.path());
    }
};

TEST_P(OutputNamingTheInput, IsRefusedAndTheInputKept) {
    const OutputCase& c = GetParam();
    for (dos::Version version : {dos::Version{5, 0}, dos::Version{2, 0}}) {
        SCOPED_TRACE("DOS " + std::to_string(version.major));
        m.version = version;
        runWithKeys(std::string(c.keys) + "\r");
        EXPECT_EQ(get("TEST.BIN"), binary);
        EXPECT_EQ(get("TEST.HEX"), text);
        if (c.failure) {
            EXPECT_EQ(reportRow(), report(c.failure, 210));
        } else {
            EXPECT_EQ(reportRow(), "");
            EXPECT_EQ(m.calls[0x213C], 1u);
        }
        // Nothing else made on either disk.
        size_t files = std::distance(fs::directory_iterator(tree / "disk"), fs::directory_iterator{}) +
                       std::distance(fs::directory_iterator(other.path()), fs::directory_iterator{});
        EXPECT_EQ(files, c.failure ? 3u : 4u);  // X.COM beside the two
        // The next run on a machine as it was.
        closeAllFiles();
        for (const char* made : {"TEST.BI", "TESTS.BIN", "TEST.HE"}) fs::remove(tree / ("disk/" + std::string(made)));
        fs::remove(other / "TEST.BIN");
        std::fill(m.calls.begin(), m.calls.end(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Spellings, OutputNamingTheInput,
                         ::testing::Values(OutputCase{"htest.bin\rtest.bin", failFileAlreadyOpen},
                                           OutputCase{"htest.bin\r\\test.bin", failFileAlreadyOpen},
                                           OutputCase{"htest.bin\r.\\test.bin", failFileAlreadyOpen},
                                           OutputCase{"htest.bin\rb:\\test.bin", failFileAlreadyOpen},
                                           OutputCase{"htest.bin\rtest.bin ", failFileAlreadyOpen},
                                           OutputCase{"htest.bin\r test.bin", failFileAlreadyOpen},
                                           OutputCase{"htest.bin\rtest.binx", failFileAlreadyOpen},
                                           OutputCase{"htest.bin\ra:test.bin", failFileAlreadyOpen},  // one directory
                                           OutputCase{"htest.bin \rtest.bin", failFileAlreadyOpen},
                                           OutputCase{"ctest.hex\rtest.hexx", failFileAlreadyOpen},
                                           // Patterns name no one file.
                                           OutputCase{"htest.bin\rtes?.bin", failBadFileNumber},
                                           OutputCase{"htest.bin\r*.*", failBadFileNumber},
                                           // Other files.
                                           OutputCase{"htest.bin\rtest.bi", 0}, OutputCase{"htest.bin\rtests.bin", 0},
                                           OutputCase{"ctest.hex\rtest.he", 0},
                                           OutputCase{"htest.bin\rc:test.bin", 0}));  // another directory

// A second name of the input's host file is that file too.
TEST_F(FilePrompts, AnotherHostNameOfTheInputIsTheInput) {
    put("TEST.BIN", "program");
    fs::create_hard_link(tree / "disk/TEST.BIN", tree / "disk/LINK.BIN");
    runWithKeys("htest.bin\rlink.bin\r");
    EXPECT_EQ(reportRow(), report(failFileAlreadyOpen, 210));
    EXPECT_EQ(get("TEST.BIN"), "program");
}

// --- the row-25 routines alone ----------------------------------------------------

using StatusRow = testing::DiskFixture;

TEST_F(StatusRow, AfterThePromptsTheWorkingDisplayShowsZeroInGreyOnBlack) {
    put("X.COM", "program");
    m.keyboard.script("x.com\rx.hex\r");
    dos::host::runProgram([this] {
        startAsTheMenuLeaves(80);
        promptForFiles("BIN= ");
    });
    EXPECT_EQ(trimmedRow(25), " Working   0");
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(attributeAt(25, column), 0x07) << column;
    EXPECT_EQ(state.byteCount, 0u);
    EXPECT_EQ(state.checksum, 0u);
    EXPECT_STREQ(state.fieldLabel, "BIN= ");
    EXPECT_STREQ(state.inputName, "B:X.COM");
    EXPECT_STREQ(state.outputName, "B:X.HEX");
    EXPECT_TRUE(exists("X.HEX"));
}

TEST_F(StatusRow, ClearLeavesTheLastColumnAndTheCursorAtColumnOne) {
    startAsTheMenuLeaves(40);
    moveCursor(25, 1);
    writeText(std::string(40, '#').c_str());
    clearStatusLine();
    EXPECT_EQ(row(25), std::string(39, ' ') + "#");
    EXPECT_EQ(cursorRow(), 25);
    EXPECT_EQ(cursorColumn(), 1);
}

}  // namespace
}  // namespace hexconv

// The 16-bit remover in DOSBox, against RAMIXTSR, a resident stand-in for
// the ramix driver (DOSBox answers no control reads of its own), with
// CHAINCHK running it and then looking at DOS's memory chain and the
// driver's blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/dos_tree.h"
#include "testsupport/dosbox.h"
#include "testsupport/temp_tree.h"

namespace {

using testsupport::DiskSize;
using testsupport::TempTree;
using testsupport::Tree;

const std::string question = "There are still file(s) on drive D.\r\nAre you sure you want to destroy them? ";

struct DosboxCase {
    const char* name;
    const char* driver;  // RAMIXTSR's command line
    const char* words;   // the remover's
    const char* answer;  // its standard input; none when empty
    bool filesOnDisk;
    int code;
    std::string output;
    const char* disk;  // CHAINCHK's word for the disk's and the stub's blocks afterwards
    const char* stub;
    int reads;  // control reads the driver answered or refused
};

void PrintTo(const DosboxCase& c, std::ostream* os) { *os << c.name; }

// What one run left behind.
struct Outcome {
    int errorLevel = -1;
    std::string output;
    std::map<std::string, std::string> chain;  // CHAIN.TXT: a line's first word -> the rest
    std::string topBefore;                     // where the chain ended before the driver came
    std::vector<int> block;                    // the control block's bytes 11 to 35
    std::map<std::string, std::string> held;   // RAMIX.TXT
    std::string log;
};

std::map<std::string, std::string> byFirstWord(const std::string& text) {
    std::map<std::string, std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t blank = line.find(' ');
        lines[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return lines;
}

Outcome runOnce(const DosboxCase& c, testsupport::Emulator emulator, bool& ended, bool& timedOut) {
    TempTree dir;
    for (const char* program : {"RAMIXOUT.COM", "RAMIXTSR.COM", "CHAINCHK.COM"})
        std::filesystem::copy_file(testsupport::dosProgram(program), dir / program);
    Tree disk;
    disk.label("RAMDISK");
    if (c.filesOnDisk) disk.file("NOTES.TXT", "still here\r\n");
    testsupport::makeFatImage(disk, dir / "RAMDISK.IMG", DiskSize::floppy360K);
    std::string input;
    if (*c.answer) {
        dir.file("ANSWER.TXT", c.answer);
        input = " < ANSWER.TXT";
    }
    std::vector<std::string> batch = {
        testsupport::mountCommand('D', "RAMDISK.IMG", DiskSize::floppy360K) + " > NUL",
        "CHAINCHK",
        "COPY CHAIN.TXT BEFORE.TXT > NUL",
        std::string("RAMIXTSR ") + c.driver + " > DRIVER.TXT",
        std::string("CHAINCHK RAMIXOUT.COM ") + c.words + input + " > OUT.TXT",
    };
    // DOSBox opens an IF line's file whether the condition holds or not:
    // each level that holds adds a line, the last is the return code.
    for (int level = 0; level <= 5; ++level)
        batch.push_back("IF ERRORLEVEL " + std::to_string(level) + " ECHO " + std::to_string(level) + " >> LEVEL.TXT");
    testsupport::BatchRun run = emulator == testsupport::Emulator::dosbox
                                    ? testsupport::runDosboxBatch(dir.path(), batch)
                                    : testsupport::runDosboxXBatch(dir.path(), batch);
    Outcome o;
    o.log = run.log + dir.read("DRIVER.TXT");
    ended = emulator == testsupport::Emulator::dosbox || run.status == 0;
    timedOut = run.timedOut;
    if (run.timedOut) return o;
    std::istringstream levels(dir.read("LEVEL.TXT"));
    for (int level; levels >> level;) o.errorLevel = level;
    o.output = dir.read("OUT.TXT");
    o.chain = byFirstWord(dir.read("CHAIN.TXT"));
    o.held = byFirstWord(dir.read("RAMIX.TXT"));
    std::string before = dir.read("BEFORE.TXT");
    size_t top = before.find("CHAIN INTACT TOP ");
    if (top != std::string::npos) o.topBefore = before.substr(top + 17, 4);
    std::istringstream bytes(o.chain["BYTES"]);
    for (std::string b; bytes >> b;) o.block.push_back(std::stoi(b, nullptr, 16));
    return o;
}

// DOSBox-X dies now and then, far more often on a loaded machine, a
// second or so in: a start that died is made again, up to 12 times; one
// out of time, twice.
Outcome runIn(const DosboxCase& c, testsupport::Emulator emulator) {
    std::string log;
    for (int deaths = 0, timeouts = 0; deaths < 12 && timeouts < 2;) {
        bool ended = false, timedOut = false;
        Outcome o = runOnce(c, emulator, ended, timedOut);
        if (ended) return o;
        (timedOut ? timeouts : deaths)++;
        log += o.log;
    }
    Outcome died;
    died.log = "DOSBox-X died in every start of this case\n" + log;
    return died;
}

// A control block field of the bytes CHAINCHK shows (from offset 11 on).
int byteAt(const Outcome& o, int offset) { return o.block.at(offset - 11); }
int wordAt(const Outcome& o, int offset) { return byteAt(o, offset) | byteAt(o, offset + 1) << 8; }

// CHAINCHK's word for a block: FREE, NONE, or OWNED and by whom.
std::string state(const std::string& word, const std::string& owner) {
    return word == "OWNED" ? word + " " + owner : word;
}

void expectAsItsEndSays(const DosboxCase& c, Outcome o) {
    SCOPED_TRACE(o.log);
    ASSERT_EQ(o.block.size(), 25u) << "no report from CHAINCHK";

    EXPECT_EQ(o.errorLevel, c.code);
    EXPECT_EQ(o.chain["RETURN"], std::to_string(c.code));
    EXPECT_EQ(o.output, c.output);
    ASSERT_FALSE(o.topBefore.empty());
    EXPECT_EQ(o.chain["CHAIN"], "INTACT TOP " + o.topBefore);
    // An old stub owns its own block; the driver owns the disk's.
    EXPECT_EQ(o.chain["DISK"], o.held["DISK"] + " " + state(c.disk, o.held["RESIDENT"]));
    EXPECT_EQ(o.chain["STUB"], o.held["STUB"] + " " + state(c.stub, o.held["STUB"]));
    // The driver's own blocks stay: the remover frees exactly the two it names.
    EXPECT_EQ(o.chain["CONTROL"], o.held["CONTROL"] + " OWNED " + o.held["RESIDENT"]);
    EXPECT_EQ(o.chain["RESIDENT"], o.held["RESIDENT"] + " OWNED " + o.held["RESIDENT"]);

    // The control block's fields, and what the driver saw.
    EXPECT_EQ(byteAt(o, 25), c.reads) << "control reads";
    bool markedEmpty = c.code == 0 || c.code == 4;
    EXPECT_EQ(byteAt(o, 18), markedEmpty ? 0xFF : 0x00) << "releaseMark";
    EXPECT_EQ(byteAt(o, 26), markedEmpty ? 1 : 0) << "the driver was told";
    EXPECT_EQ(byteAt(o, 35), markedEmpty ? 0x07 : 0x05) << "flags";
    if (markedEmpty || std::string(c.driver).find("EMPTY") != std::string::npos)
        EXPECT_EQ(wordAt(o, 19), 0) << "diskSegment";
    else
        EXPECT_NE(wordAt(o, 19), 0) << "diskSegment";
    // Every run past the signature clears the stub's segment.
    int stubBefore = std::stoi(o.held["STUB"], nullptr, 16);
    EXPECT_EQ(wordAt(o, 23), c.code == 3 ? stubBefore : 0) << "stubSegment";
}

class RemoverInDosbox : public testing::TestWithParam<DosboxCase> {};

TEST_P(RemoverInDosbox, EndsWithItsCodeAndLeavesMemoryAsItsEndSays) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    expectAsItsEndSays(GetParam(), runIn(GetParam(), testsupport::Emulator::dosbox));
}

const std::vector<DosboxCase> removerCases = {
    DosboxCase{"RemovesWithoutAsking", "D: STUB", "D: !", "", true, 0, "", "FREE", "FREE", 2},
    DosboxCase{"AsksAndRemovesOnYes", "D:", "D:", "y\r", true, 0, question + "y\r", "FREE", "NONE", 2},
    DosboxCase{"KeepsTheDiskOnNoButNotTheStub", "D: STUB", "D:", "n\r", true, 2, question + "n\r", "OWNED", "FREE", 1},
    // The label is no file: nothing to ask about.
    DosboxCase{"AsksNothingOfADiskWithOnlyALabel", "D:", "D:", "", false, 0, "", "FREE", "NONE", 2},
    DosboxCase{"AlreadyEmptyStillFreesTheStub", "D: EMPTY STUB", "D: !", "", true, 1, "Drive D is already empty.\r\n",
               "NONE", "FREE", 1},
    DosboxCase{"SecondReadFailsAndTheDiskStays", "D: FAILREAD", "D: !", "", true, 4,
               "Internal error: ioctl read failed.\r\n", "OWNED", "NONE", 2},
    DosboxCase{"SignatureInLowerCaseIsNoRamix", "D: STUB SIGN=rmix1.0", "D: !", "", true, 3,
               "Drive D is not a ramix device.\r\n", "OWNED", "OWNED", 1},
    DosboxCase{"SeventhSignatureCharacterCounts", "D: SIGN=RMIX1.1", "D: !", "", true, 3,
               "Drive D is not a ramix device.\r\n", "OWNED", "NONE", 1},
    // Another drive's reads go on to DOS, which takes none.
    DosboxCase{"DriverOfAnotherDrive", "E:", "D: !", "", true, 3, "Drive D is not a ramix device.\r\n", "OWNED", "NONE",
               0},
    DosboxCase{"LeadZeroReleasesTheDiskSegmentItself", "D: LEAD=0", "D: !", "", true, 0, "", "FREE", "NONE", 2},
    DosboxCase{"LeadThreeReleasesTheBlockBelow", "D: LEAD=3", "D: !", "", true, 0, "", "FREE", "NONE", 2},
    DosboxCase{"Lead255ReleasesTheBlockAbove", "D: LEAD=255", "D: !", "", true, 0, "", "FREE", "NONE", 2}};

INSTANTIATE_TEST_SUITE_P(Remover, RemoverInDosbox, testing::ValuesIn(removerCases),
                         [](const testing::TestParamInfo<DosboxCase>& i) { return std::string(i.param.name); });

// The same cases in DOSBox-X, as one test.
TEST(RemoverInDosboxX, EveryCaseEndsWithItsCodeAndLeavesMemoryAsItsEndSays) {
    if (std::string why = testsupport::dosboxXMissing(); !why.empty()) GTEST_SKIP() << why;
    for (const DosboxCase& c : removerCases) {
        SCOPED_TRACE(std::string("DOSBox-X case ") + c.name);
        expectAsItsEndSays(c, runIn(c, testsupport::Emulator::dosboxX));
    }
}

}  // namespace

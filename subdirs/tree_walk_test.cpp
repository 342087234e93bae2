#include "subdirs/tree_walk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dos/host/machine.h"
#include "subdirs/finder.h"

namespace subdirs {
namespace {

using dos::host::MemoryVolume;

const std::string refused = "\r\nPROGRAMME ERROR - DOS REFUSES TO SELECT SUBDIRECTORY\a";

struct FinderRun {
    int code;
    std::string output;   // everything written
    std::string listing;  // what follows the line end behind the pattern
};

// A machine with a memory volume as drive C, the current drive.
std::shared_ptr<MemoryVolume> freshMachine() {
    dos::host::Machine& m = dos::host::resetMachine();
    auto volume = std::make_shared<MemoryVolume>();
    m.drives[2].volume = volume;
    m.currentDrive = 2;
    return volume;
}

FinderRun runFinderWith(const std::string& keys) {
    dos::host::Machine& m = dos::host::machine();
    m.keyboard.script(keys);
    FinderRun run;
    run.code = dos::host::runProgram([] { runFinder(); });
    run.output = m.output.captured;
    size_t prompt = run.output.find("accepted).....");
    size_t lineEnd = prompt == std::string::npos ? prompt : run.output.find("\r\n", prompt);
    if (lineEnd != std::string::npos) run.listing = run.output.substr(lineEnd + 2);
    return run;
}

// --- listings ------------------------------------------------------------------

struct WalkCase {
    const char* what;
    void (*build)(MemoryVolume&);
    const char* keys;
    const char* listing;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.what; }

class Walk : public testing::TestWithParam<WalkCase> {};

TEST_P(Walk, ListsTheDirectoriesHoldingMatchingFiles) {
    auto volume = freshMachine();
    GetParam().build(*volume);
    FinderRun run = runFinderWith(GetParam().keys);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.listing, GetParam().listing);
    EXPECT_EQ(nestingDepth(), 0);
}

constexpr uint8_t dir = dos::attrDirectory;

INSTANTIATE_TEST_SUITE_P(
    Finder, Walk,
    testing::Values(WalkCase{"a matching root comes first",
                             [](MemoryVolume& v) {
                                 v.addDirectory("DOS");
                                 v.addFile("DOS\\B.TXT");
                                 v.addFile("A.TXT");
                             },
                             "c*.txt\r", "\r\nC:\\\r\nC:\\DOS"},
                    WalkCase{"nothing matches: nothing after the line end",
                             [](MemoryVolume& v) {
                                 v.addFile("README");
                                 v.addDirectory("DOS");
                                 v.addFile("DOS\\X.DOC");
                             },
                             "c*.txt\r", ""},
                    WalkCase{"hidden, system and label entries do not count",
                             [](MemoryVolume& v) {
                                 v.setLabel("NOTES   TXT");
                                 v.addFile("HID.TXT", dos::attrHidden);
                                 v.addFile("SYS.TXT", dos::attrSystem);
                                 v.addDirectory("DOS");
                                 v.addFile("DOS\\BOTH.TXT", dos::attrHidden | dos::attrSystem);
                             },
                             "c*.txt\r", ""},
                    WalkCase{"a subdirectory named like the pattern does not list its parent",
                             [](MemoryVolume& v) {
                                 v.addDirectory("MATCH");
                                 v.addDirectory("MATCH\\INNER");
                                 v.addFile("MATCH\\INNER\\MATCH");
                             },
                             "cmatch\r", "\r\nC:\\MATCH\\INNER"},
                    WalkCase{"read-only and archived files count",
                             [](MemoryVolume& v) {
                                 v.addDirectory("RO");
                                 v.addFile("RO\\R.TXT", dos::attrReadOnly);
                                 v.addDirectory("AR");
                                 v.addFile("AR\\A.TXT", dos::attrArchive);
                             },
                             "c*.txt\r", "\r\nC:\\RO\r\nC:\\AR"},
                    WalkCase{"the template decides: a name without a type",
                             [](MemoryVolume& v) {
                                 v.addFile("ABC.TXT");
                                 v.addDirectory("DOS");
                                 v.addFile("DOS\\ABC");
                             },
                             "cabc\r", "\r\nC:\\DOS"},
                    WalkCase{"a match below a directory without one",
                             [](MemoryVolume& v) {
                                 v.addDirectory("DOS");
                                 v.addDirectory("DOS\\UTIL");
                                 v.addFile("DOS\\UTIL\\X.TXT");
                             },
                             "c*.txt\r", "\r\nC:\\DOS\\UTIL"},
                    WalkCase{"directories with a type or another attribute are skipped with all below",
                             [](MemoryVolume& v) {
                                 const std::pair<const char*, int> directories[] = {{"OLD.DIR", dir},
                                                                                    {"RO", dir | dos::attrReadOnly},
                                                                                    {"ARC", dir | dos::attrArchive},
                                                                                    {"HID", dir | dos::attrHidden},
                                                                                    {"SYS", dir | dos::attrSystem},
                                                                                    {"OK", dir}};
                                 for (auto [name, attributes] : directories) {
                                     std::string d = name;
                                     v.addDirectory(d, static_cast<uint8_t>(attributes));
                                     v.addFile(d + "\\X.TXT");
                                     v.addDirectory(d + "\\SUB");
                                     v.addFile(d + "\\SUB\\X.TXT");
                                 }
                             },
                             "c*.txt\r", "\r\nC:\\OK\r\nC:\\OK\\SUB"},
                    WalkCase{
                        "siblings in directory order, each with what lies below it",
                        [](MemoryVolume& v) {
                            v.addDirectory("ZED");
                            v.addFile("README");  // returned by the subdirectory search, skipped
                            v.addDirectory("ALPHA");
                            v.addDirectory("MID");
                            v.addFile("ZED\\X.TXT");
                            v.addDirectory("ZED\\Z1");
                            v.addFile("ZED\\Z1\\X.TXT");
                            v.addDirectory("ZED\\Z2");
                            v.addFile("ZED\\Z2\\X.TXT");
                            v.addFile("ALPHA\\X.TXT");
                            v.addDirectory("MID\\M1");
                            v.addDirectory("MID\\M1\\DEEP");
                            v.addFile("MID\\M1\\DEEP\\X.TXT");
                            v.addDirectory("MID\\M2");
                            v.addFile("MID\\M2\\X.TXT");
                        },
                        "c*.txt\r",
                        "\r\nC:\\ZED\r\nC:\\ZED\\Z1\r\nC:\\ZED\\Z2\r\nC:\\ALPHA\r\nC:\\MID\\M1\\DEEP\r\nC:\\MID\\M2"},
                    // DOSBox 0.74 cannot select such a directory (finder_dos_test.cpp);
                    // DOS can.
                    WalkCase{"names with codes above 127 are entered and written as they are",
                             [](MemoryVolume& v) {
                                 v.addDirectory(
                                     "\x80"
                                     "BER");
                                 v.addFile(
                                     "\x80"
                                     "BER\\X.\xE1"
                                     "A");
                             },
                             "c*.*\r",
                             "\r\nC:\\\x80"
                             "BER"},
                    WalkCase{"a drive that does not exist", [](MemoryVolume& v) { v.addFile("A.TXT"); }, "d*.*\r",
                             refused.c_str()}));

// --- drives the system does not have -------------------------------------------------

class DriveNumbersAboveZ : public testing::TestWithParam<const char*> {};

TEST_P(DriveNumbersAboveZ, FailAtTheFirstStep) {
    freshMachine()->addFile("A.TXT");
    FinderRun run = runFinderWith(std::string(GetParam()) + "*.*\r");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.listing, refused);
    EXPECT_EQ(dos::host::called(0x2111), 0u);
}

INSTANTIATE_TEST_SUITE_P(Finder, DriveNumbersAboveZ,
                         testing::Values("[", "\\", "]", "^", "_", "{", "|", "}", "~", "\x7f"));

// --- the whole run ----------------------------------------------------------------------

TEST(Finder, WritesTitlePromptsAndListingByteForByte) {
    auto volume = freshMachine();
    volume->addDirectory("DOS");
    volume->addFile("DOS\\FORMAT.COM");
    FinderRun run = runFinderWith("c*.com\r");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output,
              "\r\n\r\nList all subdirectories containing designated files\r\n\r\n"
              "Press ESC to terminate programme, or Press Disc Drive letter...."
              "\r\n\r\nNominate filename(s) (* and/or ? accepted).....C:????????.COM"
              "\r\n\r\nC:\\DOS");
}

TEST(Finder, RefusesVersionOneSystems) {
    freshMachine();
    dos::host::machine().version = {0, 0};
    FinderRun run = runFinderWith("c*.*\r");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, "\r\nThis programme will not work with DOS Version 1\r\n");
    EXPECT_EQ(dos::host::called(0x1600), 0u);
}

TEST(Finder, AnyLaterVersionIsAccepted) {
    freshMachine()->addFile("A.TXT");
    dos::host::machine().version = {2, 0};
    EXPECT_EQ(runFinderWith("c*.txt\r").listing, "\r\nC:\\");
}

TEST(Finder, LeavesTheWalkedDriveAtItsRootAndTheCurrentDriveAlone) {
    auto volume = freshMachine();
    volume->addDirectory("DOS");
    volume->addDirectory("DOS\\UTIL");
    volume->addFile("DOS\\UTIL\\X.TXT");
    volume->addDirectory("GAMES");
    dos::host::Machine& m = dos::host::machine();
    auto other = std::make_shared<MemoryVolume>();
    other->addDirectory("WORK");
    m.drives[0].volume = other;
    m.drives[0].currentDirectory = "WORK";
    m.drives[2].currentDirectory = "DOS\\UTIL";
    m.currentDrive = 0;
    FinderRun run = runFinderWith("c*.txt\r");
    EXPECT_EQ(run.listing, "\r\nC:\\DOS\\UTIL");
    EXPECT_EQ(m.drives[2].currentDirectory, "");
    EXPECT_EQ(m.drives[0].currentDirectory, "WORK");
    EXPECT_EQ(m.currentDrive, 0);
    // One match test per directory, one subdirectory search each; nothing written to disk.
    EXPECT_EQ(dos::host::called(0x2111), 4u);
    EXPECT_EQ(dos::host::called(0x214E), 4u);
    for (uint16_t writes : {0x213C, 0x213D, 0x2140, 0x2141, 0x2139, 0x213A})
        EXPECT_EQ(dos::host::called(writes), 0u) << std::hex << writes;
}

TEST(Finder, TreeDeeperThanTheSystemsPathLimitEndsWithTheFailureMessage) {
    // Eight levels of seven characters reach 64 characters from the root's
    // backslash, the most a current directory may have; one more is refused.
    auto volume = freshMachine();
    std::string path;
    std::string expected;
    for (int level = 0; level < 8; ++level) {
        path += (level ? "\\" : "") + std::string("ABCDEFG");
        volume->addDirectory(path);
        volume->addFile(path + "\\X.TXT");
        expected += "\r\nC:\\" + path;
    }
    volume->addDirectory(path + "\\Y");
    volume->addFile(path + "\\Y\\X.TXT");
    FinderRun run = runFinderWith("c*.txt\r");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.listing, expected + refused);
    EXPECT_EQ(nestingDepth(), 0);  // no stack message
    EXPECT_EQ(dos::host::machine().drives[2].currentDirectory, path);
}

TEST(Finder, EscAtTheDrivePromptEndsWithoutAMessage) {
    freshMachine();
    FinderRun run = runFinderWith("\x1b");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output,
              "\r\n\r\nList all subdirectories containing designated files\r\n\r\n"
              "Press ESC to terminate programme, or Press Disc Drive letter....");
}

}  // namespace
}  // namespace subdirs

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/machine.h"
#include "ramixout/ram_disk.h"
#include "ramixout/remover.h"
#include "ramixout/remover_options.h"
#include "ramixout/testing/ramix_model.h"
#include "testsupport/process_counts.h"
#include "testsupport/temp_tree.h"

using namespace dos::host;
using namespace ramixout;
using ramixmodel::RamixModel;
using ramixmodel::RamixSetup;

namespace {

const std::string usageLine = "Usage: ramixout [<drive>] [v] [!]\r\n";
const std::string versionLine = "ramix requires MS-DOS version 2.0 or later.\r\n";
std::string questionFor(char letter) {
    return "There are still file(s) on drive " + std::string(1, letter) +
           ".\r\nAre you sure you want to destroy them? ";
}
const std::string question = questionFor('D');

struct Words {
    explicit Words(std::vector<std::string> args) : list(std::move(args)) {
        list.insert(list.begin(), "RAMIXOUT");
        for (const std::string& w : list) pointers.push_back(w.c_str());
    }
    int count() const { return static_cast<int>(pointers.size()); }
    const char* const* words() const { return pointers.data(); }
    std::vector<std::string> list;
    std::vector<const char*> pointers;
};

int runWith(const std::vector<std::string>& args) {
    Words w(args);
    return runProgram([&] { runRemover(w.count(), w.words()); });
}

// The control block's offsets the remover may write.
constexpr int releaseMark = 18, diskLow = 19, diskHigh = 20, stubLow = 23, stubHigh = 24, flags = 35;

}  // namespace

// --- command line ------------------------------------------------------------

struct CommandLineCase {
    std::vector<std::string> args;
    bool usage;
    int16_t drive = 0;  // with 26 logical drives the default is 25, Z
    uint16_t askFirst = 0;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << "args:";
    for (const std::string& a : c.args) *os << " \"" << a << '"';
}

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, GivesOptionsOrTheUsageLine) {
    const CommandLineCase& c = GetParam();
    Machine& m = resetMachine();
    Words w(c.args);
    RemoverOptions options{};
    int code = runProgram([&] { parseCommandLine(w.count(), w.words(), &options); });
    if (c.usage) {
        EXPECT_EQ(code, 3);
        EXPECT_EQ(m.output.captured, usageLine);
        return;
    }
    EXPECT_EQ(code, -1) << m.output.captured;  // returned
    EXPECT_EQ(m.output.captured, "");
    EXPECT_EQ(options.drive, c.drive);
    EXPECT_EQ(options.askFirst, c.askFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Remover, CommandLine,
    testing::Values(CommandLineCase{{}, false, 25, 1},  // the last drive, not the current one (C)
                    CommandLineCase{{"a"}, false, 0, 1}, CommandLineCase{{"A"}, false, 0, 1},
                    CommandLineCase{{"a:"}, false, 0, 1}, CommandLineCase{{"A:"}, false, 0, 1},
                    CommandLineCase{{"!"}, false, 25, 0}, CommandLineCase{{"-!"}, false, 25, 0},
                    CommandLineCase{{"/!"}, false, 25, 0}, CommandLineCase{{"c!"}, false, 2, 0},
                    CommandLineCase{{"c:!"}, false, 2, 0}, CommandLineCase{{"c", "!"}, false, 2, 0},
                    CommandLineCase{{"!", "c"}, false, 2, 0}, CommandLineCase{{"v"}, false, 21, 1},
                    CommandLineCase{{"1"}, false, -16, 1},           // not tested for a letter here
                    CommandLineCase{{"@"}, false, -1, 1},            // just below A
                    CommandLineCase{{"!!"}, false, '!' - 65, 0},     // the second "!" is the drive
                    CommandLineCase{{"\xE9"}, false, 0xE9 - 65, 1},  // not upper-cased, not negative
                    CommandLineCase{{"?"}, true}, CommandLineCase{{"-?"}, true}, CommandLineCase{{"/?"}, true},
                    CommandLineCase{{"-c"}, true}, CommandLineCase{{"/c:"}, true}, CommandLineCase{{"-c!"}, true},
                    CommandLineCase{{"-"}, true}, CommandLineCase{{"/"}, true}, CommandLineCase{{"--"}, true},
                    CommandLineCase{{"--!"}, true}, CommandLineCase{{"cd"}, true}, CommandLineCase{{"c:x"}, true},
                    CommandLineCase{{"c;"}, true}, CommandLineCase{{""}, true}, CommandLineCase{{"c", "d"}, true},
                    CommandLineCase{{"!", "!"}, true}, CommandLineCase{{"c!", "!"}, true},
                    CommandLineCase{{"-v"}, true}, CommandLineCase{{"/v"}, true}, CommandLineCase{{"?!"}, true},
                    CommandLineCase{{"c", "?"}, true}));

TEST(CommandLineWords, TheFirstOffendingWordEndsTheRun) {
    Machine& m = resetMachine();
    m.logicalDrives = 4;
    auto ramix = RamixModel::install(m);
    EXPECT_EQ(runWith({"d", "xy", "d"}), 3);
    EXPECT_EQ(m.output.captured, usageLine);
    EXPECT_EQ(called(0x2144), 0u);  // nothing of the removal began
}

TEST(Version, OlderThanTwoAnswersBeforeAnyArgument) {
    for (uint8_t major : {0, 1}) {
        for (std::vector<std::string> args : {std::vector<std::string>{}, {"?"}, {"-c"}, {"d"}}) {
            Machine& m = resetMachine();
            m.version = {major, 99};
            auto ramix = RamixModel::install(m);
            // Such a system has no 4Ch: the end is 20h's, without a code.
            EXPECT_EQ(runWith(args), 0);
            EXPECT_EQ(m.output.captured, versionLine);
            EXPECT_EQ(called(0x2000), 1u);
            // Nothing but the version, the message and the end.
            for (uint32_t service = 0; service < m.calls.size(); ++service) {
                if (service != 0x2130 && service != 0x2109 && service != 0x2000) {
                    EXPECT_EQ(m.calls[service], 0u) << std::hex << service;
                }
            }
            EXPECT_TRUE(m.arena.calls.empty());
        }
    }
    // Version 2 has no 62h: the block kept is the PSP's, which a .COM runs in.
    Machine& m = resetMachine();
    m.version = {2, 0};
    EXPECT_EQ(runWith({"?"}), 3);
    EXPECT_EQ(m.output.captured, usageLine);
    ASSERT_FALSE(m.arena.calls.empty());
    EXPECT_EQ(m.arena.calls[0].function, 0x4A);
    EXPECT_EQ(m.arena.calls[0].segment, m.arena.program);
    EXPECT_FALSE(m.arena.calls[0].result.carry);
}

// --- removal -------------------------------------------------------------------

namespace {

class Removal : public testing::Test {
protected:
    void SetUp() override {
        m = &resetMachine();
        m->logicalDrives = 6;  // A to F
    }
    void install(const RamixSetup& setup = {}) {
        ramix = RamixModel::install(*m, setup);
        before = ramix->block();
        program = m->arena.program;
    }
    // The arena afterwards: the program kept what it asked for, these
    // segments were released, every other block stands as it stood.
    void expectFreedExactly(std::vector<uint16_t> segments) {
        EXPECT_EQ(m->arena.freed(), segments);
        int resizes = 0;
        for (const MemoryCall& c : m->arena.calls) {
            if (c.function == 0x4A) {
                ++resizes;
                EXPECT_EQ(c.segment, program);
            }
        }
        EXPECT_EQ(resizes, 1);
        EXPECT_TRUE(m->arena.intact());
        for (uint16_t s : {ramix->residentSegment, ramix->diskBlock, ramix->stubSegment}) {
            if (s == 0) continue;
            bool released = std::find(segments.begin(), segments.end(), s) != segments.end();
            auto b = m->arena.block(s);
            ASSERT_TRUE(b) << std::hex << s;
            EXPECT_EQ(b->owner == 0, released) << std::hex << s;
        }
    }
    // The block as the run leaves it: the bytes before, with these changes.
    void expectBlock(std::vector<std::pair<int, uint8_t>> changes) {
        std::vector<uint8_t> expected = before;
        for (auto [offset, value] : changes) expected[offset] = value;
        EXPECT_EQ(ramix->block(), expected);
    }
    std::vector<std::pair<int, uint8_t>> markedEmpty() const {
        return {{flags, static_cast<uint8_t>(before[flags] ^ 2)}, {releaseMark, 255}, {diskLow, 0}, {diskHigh, 0}};
    }
    std::vector<std::pair<int, uint8_t>> markedEmptyWithoutStub() const {
        auto changes = markedEmpty();
        changes.push_back({stubLow, 0});
        changes.push_back({stubHigh, 0});
        return changes;
    }

    Machine* m = nullptr;
    std::shared_ptr<RamixModel> ramix;
    std::vector<uint8_t> before;
    uint16_t program = 0;
};

}  // namespace

TEST_F(Removal, EmptiesTheDiskTellsTheDriverAndReleasesItsMemory) {
    install();
    EXPECT_EQ(runWith({"d"}), 0);
    EXPECT_EQ(m->output.captured, "");
    expectBlock(markedEmpty());
    expectFreedExactly({ramix->diskBlock});
    // The second read came after the block was marked, and only then was
    // the memory released.
    ASSERT_EQ(ramix->reads, 2);
    EXPECT_TRUE(ramix->told);
    EXPECT_EQ(ramix->blockAtRead[1], ramix->block());
    const auto& w = m->arena.writes;
    uint32_t base = ramix->residentSegment * 16u;
    std::vector<std::pair<uint32_t, uint16_t>> order;
    for (const MemoryWrite& x : w) order.push_back({x.address - base, x.value});
    std::vector<std::pair<uint32_t, uint16_t>> expected{
        {flags, static_cast<uint16_t>(before[flags] ^ 2)}, {releaseMark, 255}, {diskLow, 0}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(called(0x214E), 1u);  // looked for files, found none, asked nothing
    EXPECT_EQ(called(0x210A), 0u);
}

TEST_F(Removal, TheDefaultIsTheLastDrive) {
    install({.drive = 5});
    // Drive A exists: selecting it would make it the current drive.
    m->drives[0].volume = std::make_shared<MemoryVolume>();
    m->currentDrive = 2;
    EXPECT_EQ(runWith({}), 0);
    EXPECT_EQ(m->output.captured, "");
    EXPECT_EQ(m->currentDrive, 2);
    expectFreedExactly({ramix->diskBlock});
}

struct MissingDriveCase {
    std::string arg;
    std::string letter;
};
void PrintTo(const MissingDriveCase& c, std::ostream* os) { *os << testing::PrintToString(c.arg); }

class MissingDrive : public testing::TestWithParam<MissingDriveCase> {};

TEST_P(MissingDrive, DoesNotExistAndNothingChanges) {
    Machine& m = resetMachine();
    m.logicalDrives = 6;
    auto ramix = RamixModel::install(m, {.drive = 4});
    std::vector<uint8_t> before = ramix->block();
    EXPECT_EQ(runWith({GetParam().arg}), 3);
    EXPECT_EQ(m.output.captured, "Drive " + GetParam().letter + " does not exist.\r\n");
    EXPECT_EQ(called(0x2144), 0u);
    EXPECT_TRUE(m.arena.writes.empty());
    EXPECT_TRUE(m.arena.freed().empty());
    EXPECT_EQ(ramix->block(), before);
}

INSTANTIATE_TEST_SUITE_P(Remover, MissingDrive,
                         testing::Values(MissingDriveCase{"g", "G"},  // the count itself
                                         MissingDriveCase{"z:", "Z"}, MissingDriveCase{"1", "1"},
                                         MissingDriveCase{"@", "@"}, MissingDriveCase{"!!", "!"},
                                         MissingDriveCase{"\xE9", "\xE9"}));

TEST(MissingDriveCount, AnyDriveWithoutLogicalDrivesDoesNotExist) {
    Machine& m = resetMachine();
    m.logicalDrives = 0;  // the default drive is then -1, "@"
    EXPECT_EQ(runWith({}), 3);
    EXPECT_EQ(m.output.captured, "Drive @ does not exist.\r\n");
}

struct NotRamixCase {
    const char* name;
    void (*spoil)(Machine& m, RamixModel& ramix);
};

void PrintTo(const NotRamixCase& c, std::ostream* os) { *os << c.name; }

class NotRamix : public testing::TestWithParam<NotRamixCase> {};

TEST_P(NotRamix, IsNotARamixDeviceAndNothingChanges) {
    Machine& m = resetMachine();
    m.logicalDrives = 6;
    auto ramix = RamixModel::install(m, {.stub = true});
    GetParam().spoil(m, *ramix);
    std::vector<uint8_t> before = ramix->block();
    EXPECT_EQ(runWith({"d"}), 3);
    EXPECT_EQ(m.output.captured, "Drive D is not a ramix device.\r\n");
    EXPECT_TRUE(m.arena.writes.empty());
    EXPECT_TRUE(m.arena.freed().empty());
    EXPECT_EQ(ramix->block(), before);
    EXPECT_LE(ramix->reads, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Remover, NotRamix,
    testing::Values(NotRamixCase{"NoDriver", [](Machine& m, RamixModel&) { m.drives[3].driver.reset(); }},
                    NotRamixCase{"DriverTakesNoControlReads",
                                 [](Machine& m, RamixModel&) { m.drives[3].driver = std::make_shared<BlockDriver>(); }},
                    NotRamixCase{"ReadFails", [](Machine&, RamixModel& r) { r.firstRead.fails = true; }},
                    NotRamixCase{"ReadReportsOneByte", [](Machine&, RamixModel& r) { r.firstRead.reportedCount = 1; }},
                    NotRamixCase{"ReadReportsThreeBytes",
                                 [](Machine&, RamixModel& r) { r.firstRead.reportedCount = 3; }},
                    NotRamixCase{"SignatureInLowerCase",
                                 [](Machine& m, RamixModel& r) {
                                     for (int i = 0; i < 4; ++i)
                                         m.arena.pokeByte(r.residentSegment, static_cast<uint16_t>(11 + i),
                                                          static_cast<uint8_t>("rmix"[i]));
                                 }},
                    NotRamixCase{"SeventhCharacterDiffers",
                                 [](Machine& m, RamixModel& r) { m.arena.pokeByte(r.residentSegment, 17, '1'); }},
                    NotRamixCase{"FirstCharacterDiffers",
                                 [](Machine& m, RamixModel& r) { m.arena.pokeByte(r.residentSegment, 11, 'X'); }}));

TEST(NotRamixOnHost, HostDirectoryDrivesTakeNoControlReads) {
    Machine& m = resetMachine();
    m.drives[2].volume = std::make_shared<HostVolume>("/");
    EXPECT_EQ(runWith({"c"}), 3);
    EXPECT_EQ(m.output.captured, "Drive C is not a ramix device.\r\n");
}

TEST_F(Removal, AnyByteAtOffset18IsAccepted) {
    install();
    m->arena.pokeByte(ramix->residentSegment, 18, 0x5A);
    before = ramix->block();
    EXPECT_EQ(runWith({"d"}), 0);
    expectBlock(markedEmpty());
}

TEST_F(Removal, AnOldStubIsReleasedFirst) {
    install({.stub = true});
    EXPECT_EQ(runWith({"d"}), 0);
    EXPECT_EQ(m->output.captured, "");
    expectBlock(markedEmptyWithoutStub());
    expectFreedExactly({ramix->stubSegment, ramix->diskBlock});
    EXPECT_EQ(m->arena.writes.front().address, ramix->residentSegment * 16u + stubLow);
}

TEST_F(Removal, ARefusedStubReleaseIsReportedAndTheRunGoesOn) {
    install({.stub = true});
    // The block records a segment that starts no block.
    m->arena.pokeWord(ramix->residentSegment, stubLow, static_cast<uint16_t>(ramix->stubSegment + 1));
    before = ramix->block();
    EXPECT_EQ(runWith({"d"}), 0);
    EXPECT_EQ(m->output.captured, "Internal error: can't free old tsr stub.\r\n");
    expectBlock(markedEmptyWithoutStub());
    expectFreedExactly({ramix->diskBlock});  // the stub stays allocated
}

TEST_F(Removal, AnEmptyDiskStillLosesItsStub) {
    install({.stub = true});
    m->arena.pokeWord(ramix->residentSegment, diskLow, 0);
    before = ramix->block();
    EXPECT_EQ(runWith({"d"}), 1);
    EXPECT_EQ(m->output.captured, "Drive D is already empty.\r\n");
    expectBlock({{stubLow, 0}, {stubHigh, 0}});
    expectFreedExactly({ramix->stubSegment});
    EXPECT_EQ(ramix->reads, 1);
}

struct DiskContents {
    const char* name;
    void (*fill)(MemoryVolume& v);
    bool asked;
    int drive = 3;          // D
    bool notReady = false;  // the disk cannot be read, so its files cannot be looked for
};

void PrintTo(const DiskContents& c, std::ostream* os) { *os << c.name; }

class FilesQuestion : public testing::TestWithParam<DiskContents> {};

TEST_P(FilesQuestion, IsAskedWhenTheRootHoldsAnythingButALabel) {
    const DiskContents& c = GetParam();
    Machine& m = resetMachine();
    m.logicalDrives = 6;
    // Every other drive an empty disk: a search of the wrong one finds nothing.
    for (int d = 0; d < m.logicalDrives; ++d) m.drives[d].volume = std::make_shared<MemoryVolume>();
    auto ramix = RamixModel::install(m, {.drive = c.drive});
    c.fill(*ramix->root);
    testsupport::TempTree tree;
    if (c.notReady) m.drives[c.drive].volume = std::make_shared<HostVolume>(tree / "missing");
    std::vector<uint8_t> before = ramix->block();
    m.lineInput.script.push_back("n");
    char letter = static_cast<char>('A' + c.drive);
    int code = runWith({std::string(1, letter)});
    if (c.asked) {
        EXPECT_EQ(code, 2);
        EXPECT_EQ(m.output.captured, questionFor(letter) + "n\r");  // the system's echo, nothing more
        EXPECT_EQ(ramix->block(), before);
        EXPECT_TRUE(m.arena.freed().empty());
        EXPECT_EQ(ramix->reads, 1);
    } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(m.output.captured, "");
        EXPECT_EQ(called(0x210A), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Remover, FilesQuestion,
    testing::Values(DiskContents{"Empty", [](MemoryVolume&) {}, false},
                    DiskContents{"LabelOnly", [](MemoryVolume& v) { v.setLabel("RAMDISK"); }, false},
                    DiskContents{"OrdinaryFile", [](MemoryVolume& v) { v.addFile("NOTES.TXT"); }, true},
                    DiskContents{"HiddenFile", [](MemoryVolume& v) { v.addFile("SECRET", dos::attrHidden); }, true},
                    DiskContents{"SystemFile", [](MemoryVolume& v) { v.addFile("IO.SYS", dos::attrSystem); }, true},
                    DiskContents{"SubdirectoryOnly", [](MemoryVolume& v) { v.addDirectory("TEMP"); }, true},
                    DiskContents{"LabelAndReadOnlyFile",
                                 [](MemoryVolume& v) {
                                     v.setLabel("RAMDISK");
                                     v.addFile("KEEP.DAT", dos::attrReadOnly);
                                 },
                                 true},
                    // The search and the question name the RAM disk's own drive.
                    DiskContents{"FileOnDriveB", [](MemoryVolume& v) { v.addFile("NOTES.TXT"); }, true, 1},
                    DiskContents{"EmptyDriveF", [](MemoryVolume&) {}, false, 5},
                    // A search that fails for another reason than finding nothing tells
                    // nothing of the files: the question is asked.
                    DiskContents{"DriveNotReady", [](MemoryVolume&) {}, true, 3, true}));

// The remover only searches the RAM disk's root: on a disk of
// subdirectories none is opened ahead of it, nor a thread started to do so.
TEST(FilesQuestionOnHost, OpensNoDirectoryItIsNotAskedFor) {
    Machine& m = resetMachine();
    m.logicalDrives = 6;
    auto ramix = RamixModel::install(m);
    testsupport::TempTree tree;
    for (int i = 0; i < 20; ++i) tree.file("d" + std::to_string(i) + "/e/x.txt");
    m.drives[3].volume = std::make_shared<HostVolume>(tree.path());
    int descriptors = testsupport::openDescriptors(), threads = testsupport::threadCount();
    m.lineInput.script.push_back("n");
    EXPECT_EQ(runWith({"d"}), 2);
    EXPECT_EQ(m.output.captured, questionFor('D') + "n\r");
    EXPECT_EQ(called(0x213B), 0u);
    EXPECT_EQ(testsupport::threadCount(), threads);
    // The root's listing, and the subdirectory the search found, open for its details.
    EXPECT_LE(testsupport::openDescriptors(), descriptors + 2);
}

struct ReplyCase {
    const char* typed;  // null: input ended
    int code;
};
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << (c.typed ? testing::PrintToString(std::string(c.typed)) : "input ended");
}

class Reply : public testing::TestWithParam<ReplyCase> {};

TEST_P(Reply, OnlyAFirstYProceeds) {
    Machine& m = resetMachine();
    m.logicalDrives = 6;
    auto ramix = RamixModel::install(m);
    ramix->root->addFile("A.TXT");
    if (GetParam().typed) m.lineInput.script.push_back(GetParam().typed);
    EXPECT_EQ(runWith({"d"}), GetParam().code);
    EXPECT_EQ(m.output.captured.substr(0, question.size()), question);
    EXPECT_EQ(m.arena.freed().size(), GetParam().code == 0 ? 1u : 0u);
    EXPECT_EQ(ramix->told, GetParam().code == 0);
}

INSTANTIATE_TEST_SUITE_P(Remover, Reply,
                         testing::Values(ReplyCase{"y", 0}, ReplyCase{"Y", 0}, ReplyCase{"yes", 0}, ReplyCase{"Yes", 0},
                                         ReplyCase{"yyyyyyyyyyyyyyyy", 0}, ReplyCase{"", 2}, ReplyCase{"n", 2},
                                         ReplyCase{"N", 2}, ReplyCase{" y", 2}, ReplyCase{"ja", 2},
                                         ReplyCase{nullptr, 2}));

TEST_F(Removal, WithoutAskingFilesAreNotLookedFor) {
    install();
    ramix->root->addFile("A.TXT");
    ramix->root->addDirectory("SUB");
    EXPECT_EQ(runWith({"d!"}), 0);
    EXPECT_EQ(m->output.captured, "");
    EXPECT_EQ(called(0x214E), 0u);
    EXPECT_EQ(called(0x210A), 0u);
    expectBlock(markedEmpty());
    expectFreedExactly({ramix->diskBlock});
}

struct DiskSetupCase {
    const char* name;
    RamixSetup setup;
    int blockOffset;  // the released block's segment minus diskSegment
};
void PrintTo(const DiskSetupCase& c, std::ostream* os) { *os << c.name; }

class DiskSetups : public Removal, public testing::WithParamInterface<DiskSetupCase> {};

TEST_P(DiskSetups, AreMarkedEmptyAndTheBlockThatFarBelowTheDiskIsReleased) {
    const DiskSetupCase& c = GetParam();
    install(c.setup);
    ASSERT_EQ(ramix->diskBlock, ramix->diskSegment + c.blockOffset);
    if (c.setup.diskSegment != 0) {
        ASSERT_EQ(ramix->diskSegment, c.setup.diskSegment);
    }
    EXPECT_EQ(runWith({std::string(1, static_cast<char>('A' + c.setup.drive))}), 0);
    EXPECT_EQ(m->output.captured, "");
    expectBlock(markedEmpty());
    expectFreedExactly({ramix->diskBlock});
}

INSTANTIATE_TEST_SUITE_P(Remover, DiskSetups,
                         testing::Values(DiskSetupCase{"Lead0", {.leadParagraphs = 0}, 0},
                                         DiskSetupCase{"Lead3", {.leadParagraphs = 3}, -3},
                                         DiskSetupCase{"Lead255IsMinus1", {.leadParagraphs = 255}, 1},
                                         DiskSetupCase{"Lead128IsMinus128", {.leadParagraphs = 128}, 128},
                                         // Bit 2 set: it is cleared, and no other bit changes.
                                         DiskSetupCase{"FlagsAllSet", {.flags = 0xFF}, -1},
                                         // Not empty though its low byte is 0.
                                         DiskSetupCase{"DiskAt1200h", {.diskSegment = 0x1200}, -1},
                                         DiskSetupCase{"OnDriveA", {.drive = 0}, -1}),
                         [](const testing::TestParamInfo<DiskSetupCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Removal, AFailedSecondReadLeavesTheBlockMarkedAndTheMemoryAllocated) {
    for (ramixmodel::ReadAnswer second : {ramixmodel::ReadAnswer{true, -1}, ramixmodel::ReadAnswer{false, 1}}) {
        SetUp();
        install({.stub = true});
        ramix->laterReads = second;
        EXPECT_EQ(runWith({"d"}), 4);
        EXPECT_EQ(m->output.captured, "Internal error: ioctl read failed.\r\n");
        expectBlock(markedEmptyWithoutStub());
        expectFreedExactly({ramix->stubSegment});
        // A later run on that drive finds it empty and releases nothing of the disk.
        m->output.captured.clear();
        m->arena.calls.clear();
        ramix->laterReads = {};
        EXPECT_EQ(runWith({"d"}), 1);
        EXPECT_EQ(m->output.captured, "Drive D is already empty.\r\n");
        EXPECT_TRUE(m->arena.freed().empty());
        EXPECT_NE(m->arena.block(ramix->diskBlock)->owner, 0);
    }
}

TEST_F(Removal, ARefusedReleaseOfTheDiskIsReportedAfterTheDriverWasTold) {
    install();
    m->arena.pokeByte(ramix->residentSegment, 21, 2);  // the block starts 1 paragraph below, not 2
    before = ramix->block();
    EXPECT_EQ(runWith({"d"}), 4);
    EXPECT_EQ(m->output.captured, "Internal error: can't free old ramix.\r\n");
    expectBlock(markedEmpty());
    expectFreedExactly({});
    EXPECT_TRUE(ramix->told);
}

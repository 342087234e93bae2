#include "testsupport/dos_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "dos/host/machine.h"
#include "testsupport/dos/tree_listing.h"
#include "testsupport/dosbox.h"
#include "testsupport/temp_tree.h"

namespace testsupport {
namespace {

using dos::attrArchive;
using dos::attrHidden;
using dos::attrReadOnly;
using dos::attrSystem;

// Unsorted on purpose, the label between two entries of the root, every
// attribute on some entry and the archive bit clear on some files.
Tree sampleTree() {
    Tree t;
    t.file("ZED.TXT", "written first, listed first\r\n")
        .directory("DOS")
        .label("WORKDISK")
        .file("IO.SYS", "boot", attrReadOnly | attrHidden | attrSystem)
        .directory("DOS\\UTIL")
        .file("DOS\\UTIL\\B.COM", std::string(1500, 'b'), attrReadOnly | attrArchive)
        .file("DOS\\A.TXT", "", 0)
        .directory("HIDDEN", attrHidden)
        .file("HIDDEN\\X", "x", attrHidden | attrArchive)
        .file("DOS\\UTIL\\C", "c", attrSystem)
        .file("ALPHA.BAT", "@ECHO OFF\r\n");
    return t;
}

// The sample tree as tree_listing.h writes it, line ends as on the host.
const char sampleListing[] =
    "LABEL WORKDISK\n"
    "20 29 \\ZED.TXT\n"
    "10 0 \\DOS\n"
    "10 0 \\DOS\\.\n"
    "10 0 \\DOS\\..\n"
    "10 0 \\DOS\\UTIL\n"
    "10 0 \\DOS\\UTIL\\.\n"
    "10 0 \\DOS\\UTIL\\..\n"
    "21 1500 \\DOS\\UTIL\\B.COM\n"
    "04 1 \\DOS\\UTIL\\C\n"
    "00 0 \\DOS\\A.TXT\n"
    "07 4 \\IO.SYS\n"
    "12 0 \\HIDDEN\n"
    "10 0 \\HIDDEN\\.\n"
    "10 0 \\HIDDEN\\..\n"
    "22 1 \\HIDDEN\\X\n"
    "20 11 \\ALPHA.BAT\n";

// What DOSBox 0.74 finds on an image of the sample tree, where its FAT
// drives are not DOS: a search for the volume label finds none, a file
// without an extension is found with a dot behind its name, and a hidden
// directory cannot be searched (nor made current).
const char sampleListingInDosbox[] =
    "20 29 \\ZED.TXT\n"
    "10 0 \\DOS\n"
    "10 0 \\DOS\\.\n"
    "10 0 \\DOS\\..\n"
    "10 0 \\DOS\\UTIL\n"
    "10 0 \\DOS\\UTIL\\.\n"
    "10 0 \\DOS\\UTIL\\..\n"
    "21 1500 \\DOS\\UTIL\\B.COM\n"
    "04 1 \\DOS\\UTIL\\C.\n"
    "00 0 \\DOS\\A.TXT\n"
    "07 4 \\IO.SYS\n"
    "12 0 \\HIDDEN\n"
    "20 11 \\ALPHA.BAT\n";

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

std::string nameOf(DiskSize size) {
    switch (size) {
        case DiskSize::floppy360K:
            return "Floppy360K";
        case DiskSize::floppy1440K:
            return "Floppy1440K";
        case DiskSize::hard10M:
            return "Hard10M";
        case DiskSize::hard32M:
            return "Hard32M";
    }
    return "?";
}

const DiskSize everySize[] = {DiskSize::floppy360K, DiskSize::floppy1440K, DiskSize::hard10M, DiskSize::hard32M};

// --- the image as mtools reads it back -------------------------------------

class TreeImage : public testing::TestWithParam<DiskSize> {
protected:
    TempTree files;
    std::string image = files / "DISK.IMG";
    std::string onImage() const { return mtoolsImage(image, GetParam()); }
};

TEST_P(TreeImage, RootHoldsTheEntriesInTreeOrderWithTheLabelInItsPlace) {
    makeFatImage(sampleTree(), image, GetParam());
    // Short entries only: no long-name slot (0Fh) before any of them.
    std::vector<RootSlot> expected = {{"ZED     TXT", 0x20}, {"DOS        ", 0x10}, {"WORKDISK   ", 0x08},
                                      {"IO      SYS", 0x07}, {"HIDDEN     ", 0x12}, {"ALPHA   BAT", 0x20}};
    EXPECT_EQ(rootSlots(image, GetParam()), expected);
    EXPECT_EQ(mtools("mlabel", {"-s", "-i", onImage(), "::"}), " Volume label is WORKDISK   \n");
}

TEST_P(TreeImage, EveryEntryHasExactlyTheTreesAttributes) {
    makeFatImage(sampleTree(), image, GetParam());
    // mattrib's columns: archive, system, hidden, read-only.
    EXPECT_EQ(mtools("mattrib", {"-i", onImage(), "-/", "::/"}),
              "             ::/\n"
              "  A          ::/ZED.TXT\n"
              "             ::/DOS\n"
              "             ::/DOS/UTIL\n"
              "  A    R     ::/DOS/UTIL/B.COM\n"
              "     S       ::/DOS/UTIL/C\n"
              "             ::/DOS/A.TXT\n"
              "     SHR     ::/IO.SYS\n"
              "      H      ::/HIDDEN\n"
              "  A   H      ::/HIDDEN/X\n"
              "  A          ::/ALPHA.BAT\n");
}

TEST_P(TreeImage, SubdirectoriesBeginWithTheirDotsAndKeepTreeOrder) {
    makeFatImage(sampleTree(), image, GetParam());
    std::string listing = mtools("mdir", {"-a", "-i", onImage(), "::/DOS/UTIL"});
    listing = std::regex_replace(listing, std::regex(" +[0-9]{4}-[0-9]{2}-[0-9]{2} +[0-9]{1,2}:[0-9]{2} *"), "");
    EXPECT_NE(listing.find(".            <DIR>\n"
                           "..           <DIR>\n"
                           "B        COM      1500\n"
                           "C                    1\n"),
              std::string::npos)
        << listing;
}

TEST_P(TreeImage, NearlyFullDiskHasExactlyTheFreeBytesAskedFor) {
    uint32_t free = 3 * clusterBytes(GetParam());
    makeFatImage(sampleTree(), image, GetParam(), free);
    std::string listing = mtools("mdir", {"-i", onImage(), "::/"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listing, m, std::regex("([0-9 ]+) bytes free"))) << listing;
    std::string digits = m[1];
    std::erase(digits, ' ');
    EXPECT_EQ(digits, std::to_string(free));
    // The files are whole: only free clusters were taken.
    EXPECT_EQ(mtools("mtype", {"-i", onImage(), "::/DOS/UTIL/B.COM"}), std::string(1500, 'b'));
}

TEST_P(TreeImage, RefusesATreeThatLeavesLessRoomThanAskedFor) {
    uint32_t all = 40 * 1024 * 1024;
    EXPECT_THROW(makeFatImage(sampleTree(), image, GetParam(), all), std::runtime_error);
    EXPECT_THROW(makeFatImage(sampleTree(), image, GetParam(), clusterBytes(GetParam()) + 1), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(EverySize, TreeImage, testing::ValuesIn(everySize),
                         [](const testing::TestParamInfo<DiskSize>& i) { return nameOf(i.param); });

TEST(TreeDescription, RefusesNamesThatAreNot8Plus3) {
    TempTree files;
    for (const char* name : {"LONGFILENAME.TXT", "lower.txt", "A.TEXT", "A+B"}) {
        Tree t;
        t.file(name);
        EXPECT_THROW(makeFatImage(t, files / "X.IMG", DiskSize::floppy360K), std::invalid_argument) << name;
    }
}

// --- one listing on both backends ----------------------------------------

std::string emulationListing(const Tree& tree) {
    dos::host::Machine& m = dos::host::resetMachine();
    auto volume = std::make_shared<dos::host::MemoryVolume>();
    fillMemoryVolume(tree, *volume);
    m.drives[3].volume = volume;
    dos::host::runProgram([] { treelisting::listTree('D'); });
    return withoutCarriageReturns(m.output.captured);
}

TEST(TreeListing, EmulationFindsTheMemoryVolumeAsTheTreeSays) {
    EXPECT_EQ(emulationListing(sampleTree()), sampleListing);
}

TEST(TreeListing, DosboxFindsTheTreeOnEveryKindOfImage) {
    if (std::string why = dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    TempTree c;
    std::filesystem::copy_file(dosProgram("LISTTREE.COM"), c / "LISTTREE.COM");
    std::vector<std::string> batch;
    char drive = 'D';
    for (DiskSize size : everySize) {
        std::string image = std::string(1, drive) + ".IMG";
        makeFatImage(sampleTree(), c / image, size);
        batch.push_back(mountCommand(drive, image, size) + " > M" + drive + ".TXT");
        batch.push_back(std::string("LISTTREE ") + drive + ": > L" + drive + ".TXT");
        ++drive;
    }
    BatchRun run = runDosboxBatch(c.path(), batch);
    ASSERT_FALSE(run.timedOut) << run.log;
    drive = 'D';
    for (DiskSize size : everySize) {
        SCOPED_TRACE(nameOf(size) + " " + c.read(std::string("M") + drive + ".TXT"));
        EXPECT_EQ(withoutCarriageReturns(c.read(std::string("L") + drive + ".TXT")), sampleListingInDosbox);
        ++drive;
    }
}

// A root with every slot taken ends at its last slot. DOSBox 0.74 reads on
// into the first cluster, and found the entries of the directory there,
// until the image kept that cluster empty.
TEST(TreeListing, DosboxFindsTheEndOfAFullRoot) {
    if (std::string why = dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    Tree full;
    full.directory("FIRST").file("FIRST\\INNER.TXT", "inner");
    for (int i = 1; i < 112; ++i) full.file("F" + std::to_string(i) + ".TXT", "f");
    TempTree c;
    std::filesystem::copy_file(dosProgram("LISTTREE.COM"), c / "LISTTREE.COM");
    makeFatImage(full, c / "FULL.IMG", DiskSize::floppy360K);
    BatchRun run = runDosboxBatch(
        c.path(), {mountCommand('D', "FULL.IMG", DiskSize::floppy360K) + " > NUL", "LISTTREE D: > LIST.TXT"});
    ASSERT_FALSE(run.timedOut) << run.log;
    EXPECT_EQ(withoutCarriageReturns(c.read("LIST.TXT")), emulationListing(full));
}

// DOSBox counts the clusters marked bad as taken: the free ones fill and
// then the disk is full.
TEST(TreeListing, DosboxSeesANearlyFullDiskAsFullAsAskedFor) {
    if (std::string why = dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    TempTree c;
    std::vector<std::string> batch;
    const DiskSize sizes[] = {DiskSize::floppy360K, DiskSize::hard10M};
    char drive = 'D';
    for (DiskSize size : sizes) {
        std::string d(1, drive), image = d + ".IMG";
        makeFatImage(sampleTree(), c / image, size, 2 * clusterBytes(size));
        c.file(d + ".BIN", std::string(2 * clusterBytes(size), 'f'));
        batch.push_back(mountCommand(drive, image, size));
        batch.push_back("DIR " + d + ":\\ > B" + d + ".TXT");
        batch.push_back("COPY " + d + ".BIN " + d + ":\\FILL.BIN");
        batch.push_back("DIR " + d + ":\\ > A" + d + ".TXT");
        ++drive;
    }
    BatchRun run = runDosboxBatch(c.path(), batch);
    ASSERT_FALSE(run.timedOut) << run.log;
    drive = 'D';
    for (DiskSize size : sizes) {
        std::string d(1, drive);
        SCOPED_TRACE(nameOf(size));
        std::string freeBefore = std::to_string(2 * clusterBytes(size));
        freeBefore.insert(freeBefore.size() - 3, ",");
        EXPECT_NE(c.read("B" + d + ".TXT").find(" " + freeBefore + " Bytes free."), std::string::npos)
            << c.read("B" + d + ".TXT");
        std::string after = c.read("A" + d + ".TXT");
        EXPECT_NE(after.find("FILL     BIN"), std::string::npos) << after;
        EXPECT_NE(after.find(" 0 Bytes free."), std::string::npos) << after;
        ++drive;
    }
}

}  // namespace
}  // namespace testsupport

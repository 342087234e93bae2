// The converter on both machines: the built host program headless on host
// folders, and HEXCONV.COM in DOSBox on FAT images made from the same
// files, with the same keys. The screens must be the same cell by cell and
// the files left on the disks the same byte for byte. A full disk is
// checked against the step and count a record-by-record writer meets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hexconv/testing/built_converter.h"
#include "testsupport/blackbox.h"
#include "testsupport/dos_tree.h"
#include "testsupport/dosbox_suite.h"
#include "testsupport/temp_tree.h"

namespace {

using hexconv::testing::hexTextOf;
using hexconv::testing::reportRowOf;
using hexconv::testing::screenRows;
using hexconv::testing::stepOfRefusedRecord;
using testsupport::DiskSize;
using testsupport::Tree;

std::string bytesOf(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

const std::string program = bytesOf(1000, 1);
const std::string goodText = hexTextOf(bytesOf(256, 2));

// The text of bytes with each carriage return and line feed made `end`.
std::string endedBy(const std::string& text, const std::string& end) {
    std::string ended;
    for (size_t i = 0; i < text.size(); ++i) {
        bool lineEnd = text.compare(i, 2, "\r\n") == 0;
        ended += lineEnd ? end : text.substr(i, 1);
        i += lineEnd;
    }
    return ended;
}

// Files of drive B, in name order: the order a host folder lists them in.
// LOCKED.HEX is read-only.
Tree diskB() {
    return Tree()
        .file("GOOD.HEX", goodText)
        .file("LF.HEX", endedBy(hexTextOf(bytesOf(512, 3)), "\n"))
        .file("LFCR.HEX", endedBy(hexTextOf(bytesOf(512, 3)), "\n\r"))
        .file("LOCKED.HEX", "kept\r\n", dos::attrReadOnly | dos::attrArchive)
        .file("LOOSE.HEX",
              "0a0B ff,10\n;checksum 10\r\n1G G1 A\r\n;Checksum 1\r\n;CHECKSUM 999\r\n\x1a"
              "FF")
        .file("PROG.COM", program)
        .file("ZERO.BIN", "");
}

struct ConverterCase {
    const char* what;
    std::string keys;
    bool compareFiles = true;
    int columns = 80;
};

const std::vector<ConverterCase> cases = {
    {"the menu and the listing of B", ""},
    {"the instructions page", "i"},
    {"the drive switched to A", "d"},
    {"switched there and back", "dd"},
    {"H to its completion report", "hprog.com\rprog.hex\r"},
    {"H of an empty file", "hzero.bin\rzero.hex\r"},
    {"C to its checksum report", "cgood.hex\rgood.bin\r"},
    {"C of loose text to its completion report", "cloose.hex\rzl.bin\r\r\r"},
    // Lines ended by a line feed alone are lines; after a line feed and a
    // carriage return, the checksum line is a data line.
    {"C of lines ended by line feeds", "clf.hex\rzf.bin\r\r\r"},
    {"C of lines ended by line feeds and returns", "clfcr.hex\rzr.bin\r\r"},
    {"H and C back, then the menu", "hprog.com\rzy.hex\r\rczy.hex\rzz.bin\r\r\r"},
    {"an input that is not there", "hnone.bin\r"},
    {"names edited: Backspace, arrow keys, a drive", "hxx\b\bPROG.\0K\0MCOM\rA:out.hex\r"},
    {"the input named again as output", "hprog.com\rprog.com\r"},
    // Not here: an output named like a read-only file. DOS refuses to
    // create it (access denied: "Too many files in line 210", as the
    // emulation says); DOSBox replaces the file on a FAT image.
    {"a read-only input", "clocked.hex\rzk.bin\r\r"},
    // Control codes echoed in a name show as their glyphs, one column
    // each (the name is refused, and stays on row 25 below the report).
    {"control codes in a name, 1 to 17", "hprog.com\r\x01\x02\x04\x05\x06\x07\x09\x0a\x0b\x0c\x0e\x0f\x10\x11\r"},
    {"control codes in a name, 18 to 31", "hprog.com\r\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\r"},
    {"X leaves", "x"},
    {"the menu in 40 columns", "", true, 40},
    {"the instructions in 40 columns", "i", true, 40},
    {"H's report in 40 columns", "hprog.com\rzz.hex\r", true, 40},
};

struct ConverterRun {
    int code;
    std::string screen;
    std::map<std::string, std::string> files;  // drive letter and name -> bytes
};

std::map<std::string, std::string> hostFiles(const testsupport::TempTree& folder, const std::string& drive) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        files[drive + ":" + e.path().filename().string()] = folder.read(e.path().filename().string());
    return files;
}

ConverterRun onHost(const std::string& keys, int columns, const Tree& diskOfB = diskB()) {
    testsupport::TempTree a, b;
    for (const testsupport::TreeEntry& e : diskOfB.entries) {
        b.file(e.path, e.content);
        if (e.attributes & dos::attrReadOnly) chmod((b / e.path).c_str(), 0444);
    }
    testsupport::RunResult r = testsupport::run(
        testsupport::binary("hexconv"), keys,
        {.args = {},
         .env = {{"DOS_DRIVE_A", a.path()}, {"DOS_DRIVE_B", b.path()}, {"COLUMNS", std::to_string(columns)}},
         .directory = {}});
    ConverterRun run{r.status, r.out, hostFiles(a, "A")};
    run.files.merge(hostFiles(b, "B"));
    return run;
}

std::map<std::string, std::string> imageFiles(const std::string& image, const std::string& drive) {
    std::map<std::string, std::string> files;
    std::string listing = testsupport::mtools("mdir", {"-b", "-i", image, "::"});
    std::istringstream lines(listing);
    for (std::string path; std::getline(lines, path);) {
        std::string name = path.substr(path.rfind('/') + 1);
        files[drive + ":" + name] = testsupport::mtools("mtype", {"-i", image, "::" + name});
    }
    return files;
}

class ConverterInDosbox : public testsupport::DosboxSuite<ConverterInDosbox> {
public:
    static std::vector<testsupport::DosCase> runs(testsupport::DosBatch& batch) {
        std::vector<testsupport::DosCase> runs;
        for (size_t i = 0; i < cases.size(); ++i) {
            std::string a = "A" + std::to_string(i) + ".IMG", b = "B" + std::to_string(i) + ".IMG";
            testsupport::makeFatImage(Tree(), batch.onC(a), DiskSize::floppy1440K);
            testsupport::makeFatImage(diskB(), batch.onC(b), DiskSize::floppy1440K);
            runs.push_back({.command = "HEXCONV.COM",
                            .keys = cases[i].keys,
                            .disks = {{'A', testsupport::mountCommand('A', "C:\\" + a, DiskSize::floppy1440K)},
                                      {'B', testsupport::mountCommand('B', "C:\\" + b, DiskSize::floppy1440K)}},
                            .columns = cases[i].columns});
        }
        return runs;
    }

    // The run of case i on DOS beside the host's.
    static void expectAsEmulation(size_t i, const testsupport::DosOutcome& o, const testsupport::DosBatch& batch) {
        const ConverterCase& c = cases[i];
        ConverterRun dos{o.code, o.screen, imageFiles(batch.onC("A" + std::to_string(i) + ".IMG"), "A")};
        dos.files.merge(imageFiles(batch.onC("B" + std::to_string(i) + ".IMG"), "B"));
        ConverterRun host = onHost(c.keys, c.columns);
        EXPECT_EQ(dos.code, host.code);
        // The shipped file, unless its keys ran out (then the test build's run).
        EXPECT_EQ(o.testBuild, o.keysRanOut);
        // A run that ends by itself gives back the vectors it took over.
        if (dos.code == 0) {
            EXPECT_TRUE(o.vectorsKept);
        }
        EXPECT_EQ(dos.screen, host.screen);
        if (c.compareFiles) {
            EXPECT_EQ(dos.files, host.files);
        }
        if (dos.files.count("B:ZF.BIN")) {
            EXPECT_TRUE(dos.files["B:ZF.BIN"] == bytesOf(512, 3)) << "lines ended by line feeds decoded wrongly";
        }
    }
};

TEST_F(ConverterInDosbox, EveryCaseShowsAndWritesWhatTheEmulationDoes) {
    everyCase([](size_t i) { return cases[i].what; }, [](size_t i) { expectAsEmulation(i, outcome(), *batch); });
}

// --- the output named as the input, however it is spelled --------------------------

const std::string sameBinary = bytesOf(100, 3);
const std::string sameText = hexTextOf(bytesOf(64, 4));

// Drive B holds the inputs, drive A is another, empty disk.
Tree sameDiskB() { return Tree().file("PLAIN", sameBinary).file("TEST.BIN", sameBinary).file("TEST.HEX", sameText); }

struct SameFileCase {
    const char* what;
    std::string keys;
    std::string report;                // the report row, or "" for none
    const char* hostReport = nullptr;  // where the host differs (and then its screen too); null: the same
    bool dos2 = false;                 // DOSBox set to report DOS 2, which names no files
};

constexpr const char* fileAlreadyOpen = "File already open in line 210";
constexpr const char* badFileNumber = "Bad file number in line 210";

const std::vector<SameFileCase> sameFileCases = {
    {"the same name", "htest.bin\rtest.bin\r", fileAlreadyOpen},
    {"from the root", "htest.bin\r\\test.bin\r", fileAlreadyOpen},
    {"from the current directory", "htest.bin\r.\\test.bin\r", fileAlreadyOpen},
    {"with the drive, from the root", "htest.bin\rb:\\test.bin\r", fileAlreadyOpen},
    {"a blank after it", "htest.bin\rtest.bin \r", fileAlreadyOpen},
    {"a blank before it", "htest.bin\r test.bin\r", fileAlreadyOpen},
    {"a type of four", "htest.bin\rtest.binx\r", fileAlreadyOpen},
    {"a pattern matching it", "htest.bin\rtes?.bin\r", badFileNumber},
    {"a pattern matching all", "htest.bin\r*.*\r", badFileNumber},
    {"C with a type of four", "ctest.hex\rtest.hexx\r", fileAlreadyOpen},
    {"C from the root", "ctest.hex\rb:\\test.hex\r", fileAlreadyOpen},
    {"a dot after a name without a type", "hplain\rplain.\r", fileAlreadyOpen},
    {"a blank after the input", "htest.bin \rtest.bin\r", fileAlreadyOpen},
    {"a type of four as input", "htest.binx\rtest.bin\r", fileAlreadyOpen},
    // The host's file services take no paths: there the input is not found
    // and the keys run out at the next prompt.
    {"the input from the root", "h\\test.bin\rtest.bin\r", fileAlreadyOpen, ""},
    {"the input from the current directory", "h.\\test.bin\rtest.bin\r", fileAlreadyOpen, ""},
    // A pattern is not found as input, whatever DOS would open for it.
    {"a pattern as input", "htes?.bin\rtest.bin\rout.hex\r", ""},
    {"all files as input", "h*.*\rtest.bin\rout.hex\r", ""},
    // Other files: made (the keys run out at the completion report).
    {"a shorter type", "htest.bin\rtest.bi\r", ""},
    {"a longer name", "htest.bin\rtests.bin\r", ""},
    {"the name on another disk", "htest.bin\ra:test.bin\r", ""},
    {"a blank inside another name", "htest.bin\ro ut.hex\r", ""},
    // DOS 2 has no canonical names: the converter makes them.
    {"DOS 2: from the root", "htest.bin\r\\test.bin\r", fileAlreadyOpen, nullptr, true},
    {"DOS 2: from the current directory", "htest.bin\r.\\test.bin\r", fileAlreadyOpen, nullptr, true},
    {"DOS 2: with the drive, from the root", "htest.bin\rb:\\test.bin\r", fileAlreadyOpen, nullptr, true},
    {"DOS 2: a blank before it", "htest.bin\r test.bin\r", fileAlreadyOpen, nullptr, true},
    {"DOS 2: a type of four", "ctest.hex\rtest.hexx\r", fileAlreadyOpen, nullptr, true},
    {"DOS 2: a pattern matching it", "htest.bin\rtes?.bin\r", badFileNumber, nullptr, true},
    {"DOS 2: the name on another disk", "htest.bin\ra:test.bin\r", "", nullptr, true},
};

class SameFileInDosbox : public testsupport::DosboxSuite<SameFileInDosbox> {
public:
    static std::vector<testsupport::DosCase> runs(testsupport::DosBatch& batch) {
        std::vector<testsupport::DosCase> runs;
        for (size_t i = 0; i < sameFileCases.size(); ++i) {
            std::string a = "SA" + std::to_string(i) + ".IMG", b = "SB" + std::to_string(i) + ".IMG";
            testsupport::makeFatImage(Tree(), batch.onC(a), DiskSize::floppy1440K);
            testsupport::makeFatImage(sameDiskB(), batch.onC(b), DiskSize::floppy1440K);
            testsupport::DosCase run{
                .command = "HEXCONV.COM",
                .keys = sameFileCases[i].keys,
                .disks = {{'A', testsupport::mountCommand('A', "C:\\" + a, DiskSize::floppy1440K)},
                          {'B', testsupport::mountCommand('B', "C:\\" + b, DiskSize::floppy1440K)}}};
            if (sameFileCases[i].dos2) {
                run.before = {"VER SET 2 0"};
                run.after = {"VER SET 5 0"};
            }
            runs.push_back(run);
        }
        return runs;
    }
};

TEST_F(SameFileInDosbox, EverySpellingIsRefusedAndTheInputKept) {
    everyCase([](size_t i) { return sameFileCases[i].what; },
              [](size_t i) {
                  const SameFileCase& c = sameFileCases[i];
                  ConverterRun dos{outcome().code, outcome().screen,
                                   imageFiles(batch->onC("SA" + std::to_string(i) + ".IMG"), "A")};
                  dos.files.merge(imageFiles(batch->onC("SB" + std::to_string(i) + ".IMG"), "B"));
                  ConverterRun host = onHost(c.keys, 80, sameDiskB());
                  EXPECT_EQ(reportRowOf(screenRows(dos.screen)), c.report);
                  EXPECT_EQ(reportRowOf(screenRows(host.screen)), c.hostReport ? c.hostReport : c.report);
                  for (const ConverterRun* run : {&dos, &host}) {
                      for (const testsupport::TreeEntry& e : sameDiskB().entries)
                          EXPECT_EQ(run->files.at("B:" + e.path), e.content);
                  }
                  if (!c.hostReport) {
                      EXPECT_EQ(dos.code, host.code);
                      EXPECT_EQ(dos.screen, host.screen);
                      EXPECT_EQ(dos.files, host.files);
                  }
              });
}

// On a 386 without a coprocessor, which the converter needs none of.
class ConverterInDosboxX : public testsupport::DosboxSuite<ConverterInDosboxX, testsupport::Emulator::dosboxX> {
public:
    static std::vector<testsupport::DosCase> runs(testsupport::DosBatch& batch) {
        batch.machine = "cputype=386\nfpu=false";
        return ConverterInDosbox::runs(batch);
    }
};

TEST_F(ConverterInDosboxX, EveryCaseShowsAndWritesWhatTheEmulationDoes) {
    everyCase([](size_t i) { return std::string(cases[i].what); },
              [](size_t i) { ConverterInDosbox::expectAsEmulation(i, outcome(), *batch); });
}

// --- a full disk -------------------------------------------------------------------

// H onto a disk with a given number of free clusters: the report's line and
// the count above it are those of the record that did not fit, and the
// file holds the records that did.
struct FullDiskCase {
    size_t inputBytes;
    uint32_t freeBytes;
};

TEST(FullDiskInDosbox, HReportsTheRecordThatDidNotFit) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<FullDiskCase> fulls = {{4096, 4096}, {3900, 8192}, {5900, 12288}, {40000, 16384}, {1920, 4096}};
    testsupport::DosBatch batch;
    std::vector<testsupport::DosCase> runs;
    for (size_t i = 0; i < fulls.size(); ++i) {
        std::string image = "F" + std::to_string(i) + ".IMG";
        // The input on drive A, the output on the nearly full drive B (whose
        // listing needs a file): a hard disk, since DOSBox 0.74 writes the
        // entries of a 12-bit allocation table wrongly where one crosses a
        // sector boundary, handing out clusters marked bad on a floppy.
        testsupport::makeFatImage(Tree().file("IN.BIN", bytesOf(fulls[i].inputBytes, 7)), batch.onC("A" + image),
                                  DiskSize::floppy1440K);
        testsupport::makeFatImage(Tree().file("KEEP.TXT", "k"), batch.onC(image), DiskSize::hard10M,
                                  fulls[i].freeBytes);
        runs.push_back({.command = "HEXCONV.COM",
                        .keys = "ha:in.bin\rout.hex\r",
                        .disks = {{'A', testsupport::mountCommand('A', "C:\\A" + image, DiskSize::floppy1440K)},
                                  {'B', testsupport::mountCommand('B', "C:\\" + image, DiskSize::hard10M)}}});
    }
    std::vector<testsupport::DosOutcome> outcomes = batch.run(runs);
    for (size_t i = 0; i < fulls.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(fulls[i].inputBytes) + ", free " + std::to_string(fulls[i].freeBytes));
        ASSERT_TRUE(outcomes[i].ran) << batch.log;
        std::string input = bytesOf(fulls[i].inputBytes, 7);
        input.resize((input.size() + 127) / 128 * 128, '\0');
        auto step = stepOfRefusedRecord(input, fulls[i].freeBytes / 128);
        std::vector<std::string> rows = screenRows(outcomes[i].screen);
        std::string text = hexTextOf(input);
        if (step.line == 0) {
            EXPECT_EQ(reportRowOf(rows), "");
            continue;
        }
        EXPECT_EQ(reportRowOf(rows), "Disk full in line " + std::to_string(step.line));
        EXPECT_EQ(rows[24].substr(0, 10 + std::to_string(step.shownCount).size() + 1),
                  " Working   " + std::to_string(step.shownCount));
        std::string kept = imageFiles(
            testsupport::mtoolsImage(batch.onC("F" + std::to_string(i) + ".IMG"), DiskSize::hard10M), "B")["B:OUT.HEX"];
        EXPECT_EQ(kept, text.substr(0, fulls[i].freeBytes));
    }
}

// C onto such a disk: the report, row 25 above it and the checksum reports
// are those of a writer of each byte at once (worked out from the free
// space, as for the emulation), and the file holds the records that fit.
// Every report takes a key, so one too many would end the run with keys
// run out.
struct FullDiskInCCase {
    size_t decoded;
    uint32_t freeBytes;
    std::vector<size_t> checksumLines;
};

TEST(FullDiskInDosbox, CStopsAtTheFirstByteThatDidNotFit) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<FullDiskInCCase> fulls = {
        {5000, 4096, {}},
        {4096, 4096, {4096}},
        {8320, 8192, {8192, 8200}},
        {20000, 12288, {1000, 12300}},
        {40000, 16384, {100, 16384, 16400}},
        {72704, 51200, {}},
        // Not a disk without a free cluster: DOSBox 0.74 takes every write
        // onto it for done.
    };
    testsupport::DosBatch batch;
    std::vector<testsupport::DosCase> runs;
    std::vector<hexconv::testing::FullDiskInC> expected;
    for (size_t i = 0; i < fulls.size(); ++i) {
        std::string image = "G" + std::to_string(i) + ".IMG";
        expected.push_back(hexconv::testing::fullDiskInC(fulls[i].decoded, fulls[i].checksumLines, fulls[i].freeBytes));
        std::string text =
            hexconv::testing::textWithChecksumLines(bytesOf(fulls[i].decoded, 9), fulls[i].checksumLines);
        testsupport::makeFatImage(Tree().file("IN.HEX", text), batch.onC("A" + image), DiskSize::floppy1440K);
        testsupport::makeFatImage(Tree().file("KEEP.TXT", "k"), batch.onC(image), DiskSize::hard10M,
                                  fulls[i].freeBytes);
        runs.push_back({.command = "HEXCONV.COM",
                        .keys = "ca:in.hex\rout.bin\r" + std::string(expected[i].reports.size(), '\r') +
                                (expected[i].fits ? "\rx" : ""),
                        .disks = {{'A', testsupport::mountCommand('A', "C:\\A" + image, DiskSize::floppy1440K)},
                                  {'B', testsupport::mountCommand('B', "C:\\" + image, DiskSize::hard10M)}}});
    }
    std::vector<testsupport::DosOutcome> outcomes = batch.run(runs);
    for (size_t i = 0; i < fulls.size(); ++i) {
        SCOPED_TRACE("decoded " + std::to_string(fulls[i].decoded) + ", free " + std::to_string(fulls[i].freeBytes) +
                     ", " + std::to_string(fulls[i].checksumLines.size()) + " checksum lines");
        ASSERT_TRUE(outcomes[i].ran) << batch.log;
        std::string bytes = bytesOf(fulls[i].decoded, 9);
        bytes.resize((bytes.size() + 127) / 128 * 128, '\0');
        std::vector<std::string> rows = screenRows(outcomes[i].screen);
        std::string kept = imageFiles(
            testsupport::mtoolsImage(batch.onC("G" + std::to_string(i) + ".IMG"), DiskSize::hard10M), "B")["B:OUT.BIN"];
        EXPECT_EQ(outcomes[i].code, 0);
        EXPECT_TRUE(kept == bytes.substr(0, expected[i].kept)) << kept.size() << " bytes kept";
        if (expected[i].fits) {
            EXPECT_EQ(reportRowOf(rows), "");
            continue;
        }
        EXPECT_EQ(reportRowOf(rows), "Disk full in line 730");
        EXPECT_EQ(rows[24], expected[i].lastRow);
    }
}

}  // namespace

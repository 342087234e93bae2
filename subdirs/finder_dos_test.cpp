// The finder's acceptance table on both machines: each tree is a memory
// volume of the emulation and a FAT image in DOSBox, the same keys go to
// both, and the two outputs and return codes must be the same byte for
// byte. The DOSBox side runs the whole table in one start.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/host/machine.h"
#include "subdirs/finder.h"
#include "testsupport/dos_tree.h"
#include "testsupport/dosbox_suite.h"

namespace subdirs {
namespace {

using testsupport::DiskSize;
using testsupport::Tree;

constexpr uint8_t hidden = dos::attrHidden, system = dos::attrSystem, readOnly = dos::attrReadOnly,
                  archive = dos::attrArchive;

struct AcceptanceCase {
    const char* what;
    Tree tree;
    std::string keys;
    DiskSize disk = DiskSize::floppy1440K;
    const char* dosboxXWrong = nullptr;  // why DOSBox-X is not DOS in this case
};

Tree walkTree() {
    return Tree()
        .file("A.TXT", "a")
        .directory("DOS")
        .file("DOS\\B.TXT", "b")
        .directory("DOS\\UTIL")
        .file("DOS\\UTIL\\C.COM", "c")
        .directory("GAMES")
        .file("GAMES\\README", "r")
        .directory("GAMES\\OLD")
        .file("GAMES\\OLD\\D.TXT", "d");
}

// Every entry kind the walk must tell apart, in an order that is not sorted.
Tree kindsTree() {
    return Tree()
        .label("ACCEPTANCE")
        .directory("ZED")
        .file("ZED\\HID.TXT", "h", hidden | archive)
        .file("ZED\\SYS.TXT", "s", system)
        .directory("MID")
        .file("MID\\RO.TXT", "r", readOnly)
        .file("MID\\PLAIN.TXT", "p", 0)
        .directory("ARC", archive)
        .file("ARC\\IN.TXT", "a")
        .directory("RODIR", readOnly)
        .file("RODIR\\IN.TXT", "a")
        .directory("HIDDIR", hidden)
        .file("HIDDIR\\IN.TXT", "a")
        .directory("OLD.DIR")
        .file("OLD.DIR\\IN.TXT", "a")
        .directory("TXT")
        .file("TXT\\NOTHING.BIN", "n");
}

// A deep path and a directory of more entries than one of its clusters holds.
Tree largeTree() {
    Tree t;
    std::string path;
    for (const char* level : {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT"}) {
        path += (path.empty() ? "" : "\\") + std::string(level);
        t.directory(path);
    }
    t.file(path + "\\DEEP.TXT", "deep");
    t.directory("WIDE");
    for (int i = 0; i < 120; ++i) t.file("WIDE\\F" + std::to_string(i) + ".DAT", "x");
    for (int i = 0; i < 40; ++i) t.directory("WIDE\\D" + std::to_string(i));
    t.file("WIDE\\D39\\LAST.TXT", "last");
    t.file("WIDE\\D7\\SEVEN.TXT", "7");
    return t;
}

// Codes above 127 in names of files and of a directory the walk does not
// enter: DOSBox 0.74 finds them, but cannot select a directory whose name
// holds one (DOS can: tree_walk_test.cpp walks into one).
Tree highCodeTree() {
    return Tree()
        .file(
            "\x9A"
            "BER.\xE1",
            "u")
        .directory("\x80.DIR")
        .file("\x80.DIR\\X.TXT", "x")
        .directory("PLAIN")
        .file("PLAIN\\\xC9\xCD\xBB", "b");
}

// ZED holds only a hidden and a system file, which DOSBox-X's find first
// returns on a FAT image to a search for ordinary files.
constexpr const char* dosboxXHidden = "find first returns hidden and system files";

const std::vector<AcceptanceCase> cases = {
    {"a match at the root and below", walkTree(), "d*.txt\r"},
    {"a name without a type", walkTree(), "dreadme\r"},
    {"question marks", walkTree(), "d?.co?\r"},
    {"a star alone takes every name", walkTree(), "d*\r"},
    {"a star and a blank type", walkTree(), "d*.\r"},
    {"a dot alone", walkTree(), "d.\r"},
    {"two dots", walkTree(), "d..\r"},
    {"Backspace edits the pattern", walkTree(), "dzz\b\b*.t\bTXT\r"},
    {"lower-case drive and upper-case pattern", walkTree(), "DC.COM\r"},
    {"nothing matches", walkTree(), "dnone.*\r"},
    {"Esc at the drive prompt", walkTree(), "\x1b"},
    {"keys that run out at the drive prompt", walkTree(), ""},
    {"keys that run out in the pattern", walkTree(), "dab"},
    {"a drive that does not exist", walkTree(), "q*.*\r"},
    {"hidden, system, read-only, archived entries and the label", kindsTree(), "d*.txt\r", DiskSize::floppy1440K,
     dosboxXHidden},
    {"everything in the kinds tree", kindsTree(), "d*.*\r", DiskSize::floppy1440K, dosboxXHidden},
    {"a deep path and a wide directory", largeTree(), "d*.txt\r"},
    {"a hard disk", walkTree(), "d*.*\r", DiskSize::hard10M},
    {"names with codes above 127", highCodeTree(), "d*.*\r"},
};

struct Outcome {
    int code;
    std::string output;
};

// The finder on the emulation, the tree as drive D.
Outcome onHost(const AcceptanceCase& c) {
    dos::host::Machine& m = dos::host::resetMachine();
    auto volume = std::make_shared<dos::host::MemoryVolume>();
    testsupport::fillMemoryVolume(c.tree, *volume);
    m.drives[3].volume = volume;
    m.drives[2].volume = std::make_shared<dos::host::MemoryVolume>();
    m.currentDrive = 2;
    m.keyboard.script(c.keys);
    Outcome o;
    o.code = dos::host::runProgram([] { runFinder(); });
    o.output = m.output.captured;
    return o;
}

class FinderInDosbox : public testsupport::DosboxSuite<FinderInDosbox> {
public:
    static std::vector<testsupport::DosCase> runs(testsupport::DosBatch& batch) {
        std::vector<testsupport::DosCase> runs;
        for (size_t i = 0; i < cases.size(); ++i) {
            std::string image = "T" + std::to_string(i) + ".IMG";
            testsupport::makeFatImage(cases[i].tree, batch.onC(image), cases[i].disk);
            runs.push_back({.command = "SUBDIRS.COM",
                            .keys = cases[i].keys,
                            .disks = {{'D', testsupport::mountCommand('D', "C:\\" + image, cases[i].disk)}}});
        }
        return runs;
    }

    static void expectAsEmulation(size_t i, const testsupport::DosOutcome& dos) {
        Outcome host = onHost(cases[i]);
        EXPECT_EQ(dos.code, host.code);
        // The shipped file, unless its keys ran out (then the test build's run).
        EXPECT_EQ(dos.testBuild, dos.keysRanOut);
        EXPECT_EQ(dos.out, host.output);
    }
};

TEST_F(FinderInDosbox, EveryCaseWritesWhatTheEmulationWrites) {
    everyCase([](size_t i) { return cases[i].what; }, [](size_t i) { expectAsEmulation(i, outcome()); });
}

class FinderInDosboxX : public testsupport::DosboxSuite<FinderInDosboxX, testsupport::Emulator::dosboxX> {
public:
    static std::vector<testsupport::DosCase> runs(testsupport::DosBatch& batch) { return FinderInDosbox::runs(batch); }
};

TEST_F(FinderInDosboxX, EveryCaseWritesWhatTheEmulationWrites) {
    everyCase([](size_t i) { return cases[i].what; },
              [](size_t i) {
                  if (!cases[i].dosboxXWrong) FinderInDosbox::expectAsEmulation(i, outcome());
              });
}

}  // namespace
}  // namespace subdirs

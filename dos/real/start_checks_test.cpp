// The start-up checks of the three programs on the machines they are for,
// in DOSBox-X: an 8086, an 80186 and a 286 get the one line of refusal and
// each program's own return code; a 386 (with a 387 or without one) and a
// 486 run the program as the host runs it. No machine hangs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/blackbox.h"
#include "testsupport/dos_tree.h"
#include "testsupport/dosbox.h"
#include "testsupport/temp_tree.h"

namespace {

struct Machine {
    const char* what;
    const char* cpu;  // DOSBox-X's [cpu] lines
    bool runs;        // a 386 or later
};

const std::vector<Machine> machines = {
    {"an 8086", "cputype=8086\nfpu=false", false},
    {"an 80186", "cputype=80186\nfpu=false", false},
    {"a 286", "cputype=286\nfpu=false", false},
    {"a 386 without a coprocessor", "cputype=386\nfpu=false", true},
    {"a 386 with a 387", "cputype=386\nfpu=true", true},
    {"a 486", "cputype=486\nfpu=true", true},
};

struct Program {
    const char* command;  // on DOS
    const char* host;     // the same run on the host
    std::vector<std::string> args;
    std::string keys;
    int refusedCode;  // the program's return code for a system it cannot run on
    bool screen;      // what it shows is on the screen, not on standard output
};

const std::vector<Program> programs = {
    {"HEXCONV.COM", "hexconv", {}, "x", 0, true},
    {"RAMIXOUT.COM C:", "ramixout", {"C:"}, "", 4, false},
    {"SUBDIRS.COM", "subdirs", {}, "\x1b", 0, false},
};

TEST(StartChecksInDosboxX, RefuseBefore386AndRunFrom386On) {
    if (std::string why = testsupport::dosboxXMissing(); !why.empty()) GTEST_SKIP() << why;
    // The converter lists drive B: empty drives A and B on both.
    testsupport::TempTree a, b;
    std::vector<testsupport::RunResult> host;
    for (const Program& p : programs)
        host.push_back(
            testsupport::run(testsupport::binary(p.host), p.keys,
                             {.args = p.args, .env = {{"DOS_DRIVE_A", a.path()}, {"DOS_DRIVE_B", b.path()}}}));
    for (const Machine& m : machines) {
        testsupport::DosBatch batch(testsupport::Emulator::dosboxX);
        batch.machine = m.cpu;
        batch.casesPerStart = programs.size();
        std::vector<testsupport::DosCase> runs;
        std::vector<testsupport::DosDisk> disks;
        for (char drive : {'A', 'B'}) {
            std::string image = std::string(1, drive) + ".IMG";
            testsupport::makeFatImage(testsupport::Tree(), batch.onC(image), testsupport::DiskSize::floppy1440K);
            disks.push_back(
                {drive, testsupport::mountCommand(drive, "C:\\" + image, testsupport::DiskSize::floppy1440K)});
        }
        // The key feeder needs a 386 too: before one, the shell starts the program.
        for (const Program& p : programs)
            runs.push_back({.command = p.command, .keys = p.keys, .disks = disks, .fed = m.runs});
        std::vector<testsupport::DosOutcome> outcomes = batch.run(runs, 120);
        for (size_t i = 0; i < programs.size(); ++i) {
            const testsupport::DosOutcome& o = outcomes[i];
            SCOPED_TRACE(std::string(programs[i].command) + " on " + m.what);
            ASSERT_TRUE(o.ran) << o.failure << "\n" << batch.log;
            if (!m.runs) {
                EXPECT_EQ(o.out, "This program needs a 386 or later processor.\r\n");
                EXPECT_EQ(o.code, programs[i].refusedCode);
                continue;
            }
            EXPECT_EQ(o.code, host[i].status);
            EXPECT_EQ(programs[i].screen ? o.screen : o.out, host[i].out);
        }
    }
}

}  // namespace

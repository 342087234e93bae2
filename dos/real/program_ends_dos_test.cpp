// How the 16-bit programs end, in DOSBox: the shipped files take every key
// word as a key, FFFFh too; the test builds end at it as the host does when
// its input runs out; on a DOS older than 2, which has no 4Ch, every end
// is 20h's (DOSBox's VER SET makes it report an older version; it still
// serves 4Ch and 62h, so only a return code can tell); and the start-up
// refusals end with each program's own code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/dosbox_suite.h"
#include "testsupport/temp_tree.h"

namespace {

namespace fs = std::filesystem;

const std::string finderPrompt =
    "\r\n\r\nList all subdirectories containing designated files\r\n\r\n"
    "Press ESC to terminate programme, or Press Disc Drive letter....";

// With no key in the script, the first wait gets FFFFh: the shipped finder
// takes it as a key of 128 to 255 at the drive prompt and ends with code 0;
// its test build ends there as input that runs out, with code 1.
TEST(ShippedPrograms, TakeTheWordFFFFhAsAKey) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempTree c;
    c.dir("test");
    for (const char* program : {"KEYFEED.COM", "SUBDIRS.COM", "test/SUBDIRS.COM"})
        fs::copy_file(testsupport::dosProgram(program), c / program);
    c.file("K.KEY");
    std::vector<std::string> commands;
    for (const char* run : {"1 C:\\SUBDIRS.COM", "2 C:\\TEST\\SUBDIRS.COM"}) {
        std::string id(run, 1), program(run + 2);
        commands.push_back("C:\\KEYFEED.COM C:\\K.KEY C:\\S" + id + ".SCR C:\\R" + id + ".RC - 80 " + program +
                           " >C:\\O" + id + ".OUT");
    }
    testsupport::BatchRun r = testsupport::runDosboxBatch(c.path(), commands);
    ASSERT_FALSE(r.timedOut) << r.log;
    // The return code, the time and the vectors; then 1: the keys ran out.
    auto code = [&](const std::string& id) {
        std::istringstream numbers(c.read("R" + id + ".RC"));
        int returnCode = -1, ranOut = -1;
        unsigned long microseconds, vectors;
        numbers >> returnCode >> microseconds >> vectors >> ranOut;
        EXPECT_EQ(ranOut, 1) << id;
        return returnCode;
    };
    EXPECT_EQ(code("1"), 0);
    EXPECT_EQ(c.read("O1.OUT"), finderPrompt);
    EXPECT_EQ(code("2"), 1);
    EXPECT_EQ(c.read("O2.OUT"), finderPrompt);
}

struct OldDosCase {
    const char* what;
    const char* version;  // as VER SET takes it
    testsupport::DosCase run;
    int code;
    std::string out;
};

const std::vector<OldDosCase> oldCases = {
    // 4Ch would give the remover's code 4.
    {"the remover on version 1",
     "0 0",
     {.command = "RAMIXOUT.COM"},
     0,
     "ramix requires MS-DOS version 2.0 or later.\r\n"},
    {"the finder on version 1",
     "0 0",
     {.command = "SUBDIRS.COM", .keys = "d"},
     0,
     "\r\nThis programme will not work with DOS Version 1\r\n"},
    // The converter has no version test: it runs, and its end and its
    // vectors given back must not need 4Ch or 35h.
    {"the converter on version 1", "0 0", {.command = "HEXCONV.COM", .keys = "x"}, 0, ""},
    // Its input running out: the test build's end, 20h's, has no code 1.
    {"the converter's keys running out on version 1", "0 0", {.command = "HEXCONV.COM", .keys = ""}, 0, ""},
    // Version 2 has no 62h: the remover keeps its block by its PSP.
    {"the remover on version 2.11", "2 11", {.command = "RAMIXOUT.COM"}, 3, "Drive Z is not a ramix device.\r\n"},
};

class OlderDos : public testsupport::DosboxSuite<OlderDos> {
public:
    static std::vector<testsupport::DosCase> runs(testsupport::DosBatch&) {
        std::vector<testsupport::DosCase> runs;
        for (const OldDosCase& c : oldCases) {
            testsupport::DosCase run = c.run;
            run.before = {std::string("VER SET ") + c.version};
            run.after = {"VER SET 5 0"};
            runs.push_back(run);
        }
        return runs;
    }
};

TEST_F(OlderDos, EveryProgramEndsWithoutFunction4Ch) {
    everyCase([](size_t i) { return oldCases[i].what; },
              [](size_t i) {
                  const OldDosCase& c = oldCases[i];
                  EXPECT_EQ(outcome().code, c.code);
                  EXPECT_EQ(outcome().out, c.out);
                  EXPECT_TRUE(outcome().vectorsKept);
              });
}

// The start-up code's refusal for want of memory, and its return code, the
// program's own: LOADFIX leaves too little for the program behind the key
// feeder (the kilobytes found by trying, in DOSBox 0.74 as the batch sets
// it up: a little more and the program is not loaded at all).
struct RefusalCase {
    const char* program;
    const char* loadfix;
    int code;
    const char* version = nullptr;  // as VER SET takes it
};

const std::vector<RefusalCase> refusalCases = {
    {"HEXCONV.COM", "560", 0},
    {"RAMIXOUT.COM", "597", 4},  // "system too old"
    {"SUBDIRS.COM", "593", 0},
    {"RAMIXOUT.COM", "597", 0, "0 0"},  // 20h's end: no code
};

class TooLittleMemory : public testsupport::DosboxSuite<TooLittleMemory> {
public:
    static std::vector<testsupport::DosCase> runs(testsupport::DosBatch&) {
        std::vector<testsupport::DosCase> runs;
        for (const RefusalCase& c : refusalCases) {
            testsupport::DosCase run{.command = c.program,
                                     .before = {std::string("LOADFIX -") + c.loadfix + " >NUL"},
                                     .after = {"LOADFIX -D >NUL"}};
            if (c.version) {
                run.before.push_back(std::string("VER SET ") + c.version);
                run.after.push_back("VER SET 5 0");
            }
            runs.push_back(run);
        }
        return runs;
    }
};

TEST_F(TooLittleMemory, EveryProgramIsRefusedWithItsOwnCode) {
    everyCase(
        [](size_t i) {
            const RefusalCase& c = refusalCases[i];
            return std::string(c.program) + (c.version ? " on version 1" : "");
        },
        [](size_t i) {
            EXPECT_EQ(outcome().out, "Not enough memory.\r\n");
            EXPECT_EQ(outcome().code, refusalCases[i].code);
        });
}

}  // namespace

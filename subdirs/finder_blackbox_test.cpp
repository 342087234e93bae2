// The built finder as a user runs it: keys piped on standard input, a host
// directory mounted as drive C, the listing on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"

namespace {

using testsupport::binary;
using testsupport::RunResult;
using testsupport::TempTree;

const std::string title = "\r\n\r\nList all subdirectories containing designated files\r\n\r\n";
const std::string drivePrompt = "Press ESC to terminate programme, or Press Disc Drive letter....";
const std::string patternPrompt = "\r\n\r\nNominate filename(s) (* and/or ? accepted).....";

RunResult runOn(const TempTree& tree, const std::string& keys) {
    return testsupport::run(binary("subdirs"), keys, {.env = {{"DOS_DRIVE_C", tree.path()}}});
}

// A tree with every kind of entry the walk meets on a host.
class HostTree : public testing::Test {
protected:
    void SetUp() override {
        tree.file("a.txt");
        tree.file("Dos/readme");
        tree.file("Dos/Util/b.txt");
        tree.file("games/c.TXT");
        tree.file("Program Files/Long Name Dir/d.txt");
        tree.file("old.dir/e.txt");      // a type in the name: not entered
        tree.file(".hidden/f.txt");      // a dot directory: hidden, not entered
        tree.file("Docs/locked/g.txt");  // no write bit: walked all the same
        tree.file("Docs/locked/deeper/h.txt");
        chmod((tree / "Docs/locked").c_str(), 0555);
    }
    TempTree tree;
};

TEST_F(HostTree, ListsEachMatchingDirectoryByteForByte) {
    RunResult r = runOn(tree, "c*.txt\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, title + drivePrompt + patternPrompt + "C:????????.TXT\r\n" +
                         "\r\nC:\\\r\nC:\\DOCS\\LOCKED\r\nC:\\DOCS\\LOCKED\\DEEPER\r\nC:\\DOS\\UTIL\r\nC:\\PROGRA^"
                         "1\\LONGNA^1\r\nC:\\GAMES");
}

TEST_F(HostTree, FindsNamesWithoutAType) {
    RunResult r = runOn(tree, "Creadme\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, title + drivePrompt + patternPrompt + "C:README\r\n\r\nC:\\DOS");
}

TEST_F(HostTree, MatchingNothingListsNothing) {
    RunResult r = runOn(tree, "cnone.*\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, title + drivePrompt + patternPrompt + "C:NONE.???\r\n");
}

TEST_F(HostTree, EscAtEitherPromptEndsTheProgram) {
    struct {
        const char* keys;
        std::string out;
    } cases[] = {
        {"\x1b", title + drivePrompt},
        {"c\x1b", title + drivePrompt + patternPrompt + "C:"},
        {"cab.\x1b", title + drivePrompt + patternPrompt + "C:AB."},
    };
    for (const auto& c : cases) {
        RunResult r = runOn(tree, c.keys);
        EXPECT_EQ(r.status, 0) << c.keys;
        EXPECT_EQ(r.out, c.out) << c.keys;
        EXPECT_EQ(r.err, "") << c.keys;
    }
}

TEST_F(HostTree, InputThatRunsOutEndsWithOneLineOnStandardError) {
    struct {
        const char* what;
        std::string keys;
        bool closed;
        std::string out;
    } cases[] = {
        {"no keys at all", "", false, title + drivePrompt},
        {"no standard input", "", true, title + drivePrompt},
        {"a drive and part of a pattern", "cab", false, title + drivePrompt + patternPrompt + "C:AB"},
    };
    for (const auto& c : cases) {
        testsupport::RunOptions options{.env = {{"DOS_DRIVE_C", tree.path()}}, .stdinClosed = c.closed};
        RunResult r = testsupport::run(binary("subdirs"), c.keys, options);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        ASSERT_FALSE(r.err.empty()) << c.what;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what;
        EXPECT_FALSE(r.timedOut) << c.what;
    }
}

TEST(Finder, DriveMountedOnAMissingDirectoryIsRefused) {
    TempTree tree;
    RunResult r = testsupport::run(binary("subdirs"), "c*.*\r", {.env = {{"DOS_DRIVE_C", tree / "missing"}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, title + drivePrompt + patternPrompt +
                         "C:????????.???\r\n\r\nPROGRAMME ERROR - DOS REFUSES TO SELECT SUBDIRECTORY\a");
}

}  // namespace

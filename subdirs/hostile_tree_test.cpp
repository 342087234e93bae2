// The built finder on host trees that a DOS disk could never hold: names
// DOS forbids or cannot spell, symbolic links that loop or lead out of the
// drive, special files, directories nobody may read, and paths deeper than
// DOS allows. Every run ends (no hang, no crash) with the listing the
// naming rules give, or with the failure message where a change of
// directory is refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/awkward_names.h"
#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"
#include "testsupport/unprivileged.h"

namespace {

using testsupport::binary;
using testsupport::RunResult;
using testsupport::TempTree;

const std::string failure = "\r\nPROGRAMME ERROR - DOS REFUSES TO SELECT SUBDIRECTORY\a";

// Everything the finder writes before the listing, for the keys "c*.txt\r".
const std::string header =
    "\r\n\r\nList all subdirectories containing designated files\r\n\r\n"
    "Press ESC to terminate programme, or Press Disc Drive letter...."
    "\r\n\r\nNominate filename(s) (* and/or ? accepted).....C:????????.TXT\r\n";

std::string listing(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) out += "\r\nC:\\" + p;
    return out;
}

testsupport::RunOptions mountedOn(const std::string& mount) {
    testsupport::RunOptions options;
    options.env = {{"DOS_DRIVE_C", mount}};
    options.timeoutSeconds = 20;
    return options;
}

RunResult findTxt(const std::string& mount) {
    return testsupport::run(binary("subdirs"), "c*.txt\r", mountedOn(mount));
}

void expectEnded(const RunResult& r) {
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// --- names -----------------------------------------------------------------------

TEST(HostileTree, NamesDosCannotHoldAreReachedThroughTheirAliases) {
    TempTree tree;
    for (std::string dir : {"my dir", "a+b", "a;b", "x[1]", "caf\xc3\xa9", "con"}) tree.file(dir + "/f.txt");
    tree.file(std::string(200, 'L') + "/f.txt");
    tree.file("accents/\xc3\xa9t\xc3\xa9.txt");  // a file known only by its alias
    tree.file("dots/b.c.txt");                   // several dots: the last one starts the type
    tree.file("v1.2.3/f.txt");                   // its alias V12^1.3 has a type: not entered
    tree.file("v1.2.3/inner/f.txt");
    tree.file(".dot/f.txt");  // hidden: not entered
    tree.file("spaced/with space.txt");
    RunResult r = findTxt(tree.path());
    expectEnded(r);
    // Byte order of the host names.
    EXPECT_EQ(r.out, header + listing({"LLLLLL^1", "A_B^1", "A_B^2", "ACCENTS", "CAF__^1", "CON^1", "DOTS", "MYDIR^1",
                                       "SPACED", "X_1_^1"}));
}

// Each name a listing shows, typed as the pattern, is taken as itself
// (no character refused, none turned into another) and finds its file.
TEST(HostileTree, EveryListedNameTypedAsThePatternFindsItsFile) {
    TempTree tree;
    std::vector<testsupport::AwkwardName> names = testsupport::awkwardNames();
    std::vector<testsupport::AwkwardName> many = testsupport::numberedNames(101);
    for (int i : {8, 9, 98, 99, 100}) names.push_back(many[i]);
    for (const auto& n : testsupport::awkwardNames()) tree.file("d/" + n.host);
    for (const auto& n : many) tree.file("d/" + n.host);
    for (const auto& n : names) {
        std::string typed = n.shown;
        std::transform(typed.begin(), typed.end(), typed.begin(), [](char c) { return std::tolower(c); });
        RunResult r = testsupport::run(binary("subdirs"), "c" + typed + "\r", mountedOn(tree.path()));
        expectEnded(r);
        std::string echo = "accepted).....C:" + n.shown + "\r\n";
        EXPECT_NE(r.out.find(echo + "\r\nC:\\D"), std::string::npos) << n.host << ": " << r.out;
    }
}

TEST(HostileTree, AnAliasNeverTakesTheNameOfARealEntry) {
    TempTree tree;
    // Long names come first in byte order here; AB^1 and ABCDEF^1 keep their names.
    for (std::string dir : {"A B", "AB^1", "ABCDEFGHIJ", "ABCDEF^1"}) tree.file(dir + "/f.txt");
    RunResult r = findTxt(tree.path());
    expectEnded(r);
    EXPECT_EQ(r.out, header + listing({"AB^2", "ABCDEF^2", "ABCDEF^1", "AB^1"}));
}

// --- directories a FAT disk could not hold ---------------------------------------------

TEST(HostileTree, EveryEntryOfAHugeDirectoryIsSearched) {
    TempTree tree;
    // More entries than a 16-bit position can count, then a matching file
    // and a subdirectory with a match: both are found.
    constexpr int files = 65600;
    for (int i = 0; i < files; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d.dat", i);
        int fd = open((tree / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    tree.file("zy.txt");
    tree.file("zz/f.txt");
    RunResult r = findTxt(tree.path());
    expectEnded(r);
    EXPECT_EQ(r.out, header + listing({"", "ZZ"}));
}

// --- links and special files ---------------------------------------------------------

TEST(HostileTree, LinksAreNeverFollowedAndSpecialFilesNeverOpened) {
    TempTree outside;
    outside.file("secret/f.txt");
    outside.file("f.txt");
    TempTree tree;
    tree.file("real/f.txt");
    tree.dir("loop");
    ASSERT_EQ(symlink(".", (tree / "loop/self").c_str()), 0);
    ASSERT_EQ(symlink("..", (tree / "loop/up").c_str()), 0);
    ASSERT_EQ(symlink("b", (tree / "loop/a").c_str()), 0);  // a and b lead to each other
    ASSERT_EQ(symlink("a", (tree / "loop/b").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (tree / "out").c_str()), 0);
    ASSERT_EQ(symlink((outside / "f.txt").c_str(), (tree / "loop/f.txt").c_str()), 0);
    tree.dir("fifo");
    ASSERT_EQ(mkfifo((tree / "fifo/pipe.txt").c_str(), 0644), 0);  // opening it would wait forever
    RunResult r = findTxt(tree.path());
    expectEnded(r);
    EXPECT_EQ(r.out, header + listing({"REAL"}));
}

TEST(HostileTree, ADriveMountedOnALinkThatLoopsIsNotReady) {
    TempTree tree;
    ASSERT_EQ(symlink("loop", (tree / "loop").c_str()), 0);
    RunResult r = findTxt(tree / "loop");
    expectEnded(r);
    EXPECT_EQ(r.out, header + failure);
}

// --- directories that cannot be read ---------------------------------------------------

// A host directory's write bit is not DOS's read-only bit, which keeps
// nothing from being made in a directory: directories of modes 555 and 500
// are walked with everything below them.
TEST(HostileTree, DirectoriesWithoutTheWriteBitAreWalked) {
    TempTree tree;
    tree.file("a/f.txt");
    tree.file("ro/f.txt");
    tree.file("ro/below/f.txt");
    tree.file("owner/f.txt");
    tree.file("z/f.txt");
    chmod((tree / "ro").c_str(), 0555);
    chmod((tree / "owner").c_str(), 0500);
    RunResult r = findTxt(tree.path());
    expectEnded(r);
    EXPECT_EQ(r.out, header + listing({"A", "OWNER", "RO", "RO\\BELOW", "Z"}));
}

// A walk needs a host descriptor for each directory it reads; the
// prefetched directories and the cached listings hold more while they
// can be had. At a low limit (prlimit --nofile) those gave way to nothing:
// a directory that could not be opened was entered and found empty, so
// the walk listed only part of the tree and ended as a success. Now what
// is held for speed gives way to the walk's own reads, and a directory
// that still cannot be read is refused with the failure message.
TEST(HostileTree, TheSameTreeIsListedAtEveryLimitOfDescriptors) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "/usr/bin/prlimit is missing";
    TempTree tree;
    std::vector<std::string> matching;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b)
            for (int c = 0; c < 5; ++c) {
                std::string dir = "d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" + std::to_string(c);
                tree.dir(dir);
                if ((a + b + c) % 2 == 0) tree.file(dir + "/x.txt");
            }
    RunResult all = findTxt(tree.path());
    expectEnded(all);
    ASSERT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 7 + 63);
    auto atLimit = [&](int spare) {
        std::string limit = std::to_string(testsupport::descriptorLimitLeaving(spare));
        testsupport::RunOptions options = mountedOn(tree.path());
        options.args = {"--nofile=" + limit + ":" + limit, binary("subdirs")};
        return testsupport::run("/usr/bin/prlimit", "c*.txt\r", options);
    };
    // A sanitizer tests memory through a pipe of its own: under one, two
    // descriptors fewer are the finder's, and at three or fewer to spare
    // its checks fail for want of them (the first, of the prefetch's
    // threads, comes in the first subdirectory, where the walk holds two).
    const bool sanitized = getenv("ASAN_OPTIONS") || getenv("UBSAN_OPTIONS");
    for (int spare : {157, 37, 13, 5, 3, 2}) {
        if (sanitized && spare < 4) continue;
        RunResult r = atLimit(spare);
        expectEnded(r);
        EXPECT_EQ(r.out, all.out) << "with " << spare << " descriptors to spare";
    }
    if (sanitized) return;
    // One descriptor to spare holds the root and no more: refused, not
    // passed over.
    RunResult r = atLimit(1);
    expectEnded(r);
    EXPECT_EQ(r.out, header + failure);
}

// Runs the finder as a user without privileges (root reads every
// directory, whatever its mode, and may start threads beyond a limit),
// through `through` where given. Empty `why` when it ran.
RunResult findTxtUnprivileged(const std::string& mount, std::string* why,
                              const std::vector<std::string>& through = {}) {
    testsupport::Unprivileged finder("subdirs");
    *why = finder.why();
    if (why->empty() && finder.asNobody()) {
        if (std::string closed = testsupport::unsearchableForOthers(mount + "/.."); !closed.empty())
            *why = "nobody cannot reach the tree: " + closed + " is closed to others";
    }
    if (!why->empty()) return {};
    testsupport::RunOptions options = mountedOn(mount);
    // The sanitizers' leak check needs a thread of its own at the end.
    const char* sanitizer = getenv("ASAN_OPTIONS");
    if (!through.empty())
        options.env.push_back({"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"});
    RunResult r = finder.run("c*.txt\r", options, through);
    if (r.status == 126 || r.status == 127 || (r.status != 0 && r.out.empty()))
        *why = "the finder could not be started as an ordinary user: " + r.err;
    return r;
}

// A directory the user may not read is entered, but both of its searches
// fail: it is not listed, nothing below it is searched, and the walk goes
// on with the next directory without a message.
TEST(HostileTree, AnUnreadableDirectoryIsPassedOverWithoutAMessage) {
    TempTree tree;
    chmod(tree.path().c_str(), 0755);  // the tree itself readable by anyone
    tree.file("a/f.txt");
    tree.file("hidden/f.txt");
    tree.file("hidden/below/f.txt");
    tree.file("z/f.txt");
    for (const char* d : {"a", "hidden/below", "z"}) chmod((tree / d).c_str(), 0755);
    chmod((tree / "hidden").c_str(), 0300);  // searchable, not readable, owner write bit set
    std::string why;
    RunResult r = findTxtUnprivileged(tree.path(), &why);
    if (!why.empty()) GTEST_SKIP() << why;
    expectEnded(r);
    EXPECT_EQ(r.out, header + listing({"A", "Z"}));

    if (geteuid() == 0) {  // root reads it anyway
        RunResult asRoot = findTxt(tree.path());
        expectEnded(asRoot);
        EXPECT_EQ(asRoot.out, header + listing({"A", "HIDDEN", "HIDDEN\\BELOW", "Z"}));
    }
}

// A process limit that leaves no room for another thread: the finder
// reads every directory itself instead of having it prefetched.
TEST(HostileTree, WithoutAThreadToSpareTheWalkIsTheSame) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "/usr/bin/prlimit is missing";
    TempTree tree;
    chmod(tree.path().c_str(), 0755);
    for (const char* f : {"a/f.txt", "a/b/c/f.txt", "a/b/d/x.dat", "e/f.txt", "f.txt"}) tree.file(f);
    for (const char* d : {"a", "a/b", "a/b/c", "a/b/d", "e"}) chmod((tree / d).c_str(), 0755);
    std::string why;
    RunResult r = findTxtUnprivileged(tree.path(), &why, {"/usr/bin/prlimit", "--nproc=1:1"});
    if (!why.empty()) GTEST_SKIP() << why;
    expectEnded(r);
    EXPECT_EQ(r.out, header + listing({"", "A", "A\\B\\C", "E"}));
}

TEST(HostileTree, ADriveMountedOnAnUnreadableDirectoryIsNotReady) {
    TempTree tree;
    tree.file("mount/f.txt");
    chmod(tree.path().c_str(), 0755);
    chmod((tree / "mount").c_str(), 0300);
    std::string why;
    RunResult r = findTxtUnprivileged(tree / "mount", &why);
    if (!why.empty()) GTEST_SKIP() << why;
    expectEnded(r);
    EXPECT_EQ(r.out, header + failure);
}

// --- paths deeper than DOS allows ----------------------------------------------------------

struct DepthCase {
    const char* name;
    std::string component;  // the host name of each level
    int levels;
    std::string dosName;  // each level as DOS shows it
    int reachable;        // levels whose path fits in 64 characters from the root's backslash
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class DeepTree : public testing::TestWithParam<DepthCase> {};

TEST_P(DeepTree, IsListedDownToThePathLimitThenRefused) {
    const DepthCase& c = GetParam();
    TempTree tree;
    std::string host, dos;
    std::vector<std::string> expected;
    for (int i = 0; i < c.levels; ++i) {
        host += (i ? "/" : "") + c.component;
        dos += (i ? "\\" : "") + c.dosName;
        tree.file(host + "/f.txt");
        if (i < c.reachable) expected.push_back(dos);
    }
    RunResult r = findTxt(tree.path());
    expectEnded(r);
    EXPECT_EQ(r.out, header + listing(expected) + failure);
}

INSTANTIATE_TEST_SUITE_P(HostileTree, DeepTree,
                         testing::Values(DepthCase{"ShortNames", "d", 40, "D",
                                                   32},  // \D repeated: 64 characters at 32 levels
                                         DepthCase{"LongNames", "a very long directory name", 12, "AVERYL^1", 7}),
                         [](const testing::TestParamInfo<DepthCase>& info) { return info.param.name; });

}  // namespace

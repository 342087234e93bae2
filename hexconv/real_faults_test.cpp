// The built converter, run headless with its keys piped, against real
// faults: a disk that fills up during C or H, a write-protected drive, a
// drive mounted on a missing directory, a read that fails, typed names that
// try to leave the drive, and a text whose lines fill up in an unusual way. Disks of a given size and read-only mounts need root; without
// it those tests are skipped and say why.
#include <sys/mount.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hexconv/testing/built_converter.h"
#include "hexconv/testing/disk_fixture.h"
#include "testsupport/blackbox.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_tree.h"
#include "testsupport/unprivileged.h"

namespace hexconv::testing {
namespace {

namespace fs = std::filesystem;

// The converter with drive A and B on host directories, keys piped.
testsupport::RunResult runConverter(const std::string& keys, const std::string& driveA, const std::string& driveB) {
    testsupport::RunOptions options;
    options.env = {{"DOS_DRIVE_A", driveA}, {"DOS_DRIVE_B", driveB}};
    return testsupport::run(testsupport::binary("hexconv"), keys, options);
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The report and the empty row the end of the run writes after it.
void expectReport(const testsupport::RunResult& r, const std::string& report) {
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = screenRows(r.out);
    EXPECT_EQ(reportRowOf(rows), report) << r.out;
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i] == report) {
            EXPECT_EQ(rows[i + 1], "") << "no empty row after the report";
        }
    }
}

// Row 25 after " NOT FOUND ": the status line drawn anew, both fields blank
// (trimmed).
std::string blankStatusLine(const char* label) { return label + std::string(14, ' ') + " OUT="; }

// A directory of its own mounted read-only over another (a bind mount);
// needs root, as SmallDisk does.
class ReadOnlyBind {
public:
    explicit ReadOnlyBind(const std::string& source) {
        std::string templ = (fs::temp_directory_path() / "readonly.XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            why_ = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        path_ = templ;
        if (::mount(source.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why_ = std::string("cannot bind-mount here (") + std::strerror(errno) + ")";
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            why_ = std::string("cannot make the bind mount read-only (") + std::strerror(errno) + ")";
            readOnly_ = false;
        }
    }
    ~ReadOnlyBind() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    ReadOnlyBind(const ReadOnlyBind&) = delete;
    ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;

    bool ready() const { return mounted_ && readOnly_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
    bool readOnly_ = true;
};

// --- a disk that fills up -------------------------------------------------------

struct FullDiskCase {
    const char* name;
    char function;  // 'c' or 'h'
    size_t disk;
    size_t input;  // bytes of the binary file (for C, of the text's bytes)
    int line;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class OntoAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(OntoAFullDisk, ReportsTheStepAndKeepsTheWholeRecordsWritten) {
    const FullDiskCase& c = GetParam();
    testsupport::SmallDisk small(c.disk);
    if (!small.mounted()) GTEST_SKIP() << small.why();
    testsupport::TempTree b;
    std::string bytes = patternBytes(c.input);
    std::string whole = bytes + std::string((128 - c.input % 128) % 128, '\0');
    bool fromHex = c.function == 'c';
    b.file(fromHex ? "IN.HEX" : "IN.BIN", fromHex ? hexTextOf(whole) : bytes);
    std::string input = b / (fromHex ? "IN.HEX" : "IN.BIN");
    FileStamp before = stampOf(input);

    testsupport::RunResult r = runConverter(
        std::string(1, c.function) + (fromHex ? "in.hex\ra:out.bin\r" : "in.bin\ra:out.hex\r"), small.path(), b.path());
    expectReport(r, std::string("Disk full in line ") + std::to_string(c.line));

    std::string kept = readFile(small / (fromHex ? "OUT.BIN" : "OUT.HEX"));
    EXPECT_GT(kept.size(), 0u);
    EXPECT_EQ(kept.size() % 128, 0u);
    if (fromHex) {
        EXPECT_EQ(kept.size(), c.disk);
        EXPECT_TRUE(kept == whole.substr(0, kept.size())) << "not the first " << kept.size() << " bytes";
        // The display before the first byte that did not fit: the count of
        // the records that did.
        EXPECT_EQ(screenRows(r.out)[24], " Working   " + std::to_string(c.disk));
    } else {
        EXPECT_EQ(kept.size(), c.disk);  // what fitted of the refused write stays
        EXPECT_TRUE(kept == hexTextOf(whole).substr(0, kept.size())) << "not the first " << kept.size() << " bytes";
        // The step and the display of a writer of one record at a time.
        RefusedRecordStep step = stepOfRefusedRecord(whole, c.disk / 128);
        EXPECT_EQ(step.line, c.line);
        EXPECT_EQ(screenRows(r.out)[24], " Working   " + std::to_string(step.shownCount));
    }
    EXPECT_TRUE(stampOf(input) == before) << "the input was changed";
}

INSTANTIATE_TEST_SUITE_P(Converter, OntoAFullDisk,
                         ::testing::Values(
                             // C writes each decoded byte at once: the failure is at the write.
                             FullDiskCase{"cWritingABytes", 'c', 64 * 1024, 100000, 730},
                             // H: the step that filled the first record that did not fit: inside
                             // a line, at a line end (here one still held when the text is
                             // closed), in the checksum line, or the last record at the close.
                             FullDiskCase{"hWritingTheDigits", 'h', 64 * 1024, 40000, 890},
                             FullDiskCase{"hWritingALineEnd", 'h', 4096, 4096, 900},
                             FullDiskCase{"hWritingTheChecksumLine", 'h', 12288, 5900, 910},
                             FullDiskCase{"hClosingTheText", 'h', 8192, 3900, 760}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) {
                             return std::string(info.param.name);
                         });

// A limit on the size of the files a process writes (ulimit -f) is a full
// disk too; it once ended the converter by the system's signal for it,
// without a report and with the terminal left as the program had set it.
TEST(OntoAFileSizeLimit, ItIsAFullDisk) {
    testsupport::TempTree b;
    std::string bytes = patternBytes(200000);
    std::string whole = bytes + std::string((128 - bytes.size() % 128) % 128, '\0');
    b.file("IN.BIN", bytes);
    b.file("IN.HEX", hexTextOf(whole));
    struct Case {
        const char* keys;
        const char* output;
        const char* report;
        std::string expected;
    };
    for (const Case& c : {Case{"hin.bin\rout.hex\r", "OUT.HEX", "Disk full in line 890", hexTextOf(whole)},
                          Case{"cin.hex\rout.bin\r", "OUT.BIN", "Disk full in line 730", whole}}) {
        testsupport::RunOptions options;
        options.env = {{"DOS_DRIVE_B", b.path()}};
        // 128 blocks: 64 or 128 KiB as the shell counts them, whole buffers either way.
        options.args = {"-c", "ulimit -f 128 && exec \"$0\"", testsupport::binary("hexconv")};
        testsupport::RunResult r = testsupport::run("/bin/sh", c.keys, options);
        expectReport(r, c.report);
        std::string kept = b.read(c.output);
        EXPECT_TRUE(kept.size() == 64 * 1024 || kept.size() == 128 * 1024) << kept.size();
        EXPECT_TRUE(kept == c.expected.substr(0, kept.size())) << "not the first " << kept.size() << " bytes";
    }
}

// --- no thread to be had ---------------------------------------------------------------

// A process limit that leaves no room for another thread: the disk cache
// makes its transfers at once. It once ended the converter with an
// exception the program's end never saw.
TEST(WithoutAThreadToSpare, BothConversionsGoOn) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "/usr/bin/prlimit is missing";
    testsupport::TempTree b;
    std::string bytes = patternBytes(3 * 1024 * 1024 + 5);  // windows enough to hand on
    b.file("IN.BIN", bytes);
    // Root may start threads beyond the limit: the run is an ordinary user's,
    // who owns the drive.
    testsupport::Unprivileged converter("hexconv");
    if (!converter.why().empty()) GTEST_SKIP() << converter.why();
    if (converter.asNobody()) {
        if (std::string closed = testsupport::unsearchableForOthers(fs::path(b.path()).parent_path()); !closed.empty())
            GTEST_SKIP() << "nobody cannot reach the drive's folder: " << closed << " is closed to others";
        for (const auto& e : fs::recursive_directory_iterator(b.path()))
            lchown(e.path().c_str(), converter.uid(), converter.gid());
        ASSERT_EQ(chown(b.path().c_str(), converter.uid(), converter.gid()), 0);
    }
    testsupport::RunOptions options;
    // The sanitizers' leak check needs a thread of its own at the end.
    const char* sanitizer = getenv("ASAN_OPTIONS");
    options.env = {{"DOS_DRIVE_B", b.path()},
                   {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"}};
    const std::vector<std::string> oneProcess = {"/usr/bin/prlimit", "--nproc=1:1"};
    testsupport::RunResult h = converter.run("hin.bin\rout.hex\r\rx", options, oneProcess);
    EXPECT_EQ(h.status, 0) << h.err;
    testsupport::RunResult c = converter.run("cout.hex\rback.bin\r\r\rx", options, oneProcess);
    EXPECT_EQ(c.status, 0) << c.err;
    std::string whole = bytes + std::string((128 - bytes.size() % 128) % 128, '\0');
    std::string text = b.read("OUT.HEX"), expected = hexTextOf(whole);
    EXPECT_TRUE(text.substr(0, expected.size()) == expected);
    EXPECT_EQ(text.size(), (expected.size() + 127) / 128 * 128);  // filler after the end mark
    EXPECT_TRUE(b.read("BACK.BIN") == whole);
}

// --- too little memory --------------------------------------------------------------

// Under a limit on the process's memory (ulimit -v) the converter either
// does the whole conversion or refuses at its start, in one line, before
// it has made any file. It once died of an uncaught allocation failure
// (status 134) after creating an empty output.
TEST(UnderAMemoryLimit, TheConverterRefusesAtItsStartOrConvertsWhole) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' runtime reserves more memory than any limit tried here";
#endif
    testsupport::TempTree b;
    std::string bytes = patternBytes(200 * 1024);
    b.file("IN.BIN", bytes);
    std::string whole = bytes + std::string((128 - bytes.size() % 128) % 128, '\0');
    std::string expected = hexTextOf(whole);
    int refused = 0, converted = 0;
    for (int kib = 4000; kib <= 40000; kib += 500) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kib));
        testsupport::RunOptions options;
        options.env = {{"DOS_DRIVE_B", b.path()}};
        options.args = {"-c", "ulimit -v " + std::to_string(kib) + " && exec '" + testsupport::binary("hexconv") + "'"};
        // H and then C of what it made: the second conversion's files
        // need no more memory than the first's.
        testsupport::RunResult r =
            testsupport::run("/bin/sh", "hin.bin\rout.hex\r\rcout.hex\rback.bin\r\r\rx", options);
        if (r.status == 1) {
            ++refused;
            EXPECT_EQ(r.err, "not enough memory to start the program\n");
            EXPECT_FALSE(fs::exists(b / "OUT.HEX"));
        } else {
            ++converted;
            ASSERT_EQ(r.status, 0) << r.err;
            std::string text = b.read("OUT.HEX");
            EXPECT_TRUE(text.substr(0, expected.size()) == expected);
            EXPECT_TRUE(b.read("BACK.BIN") == whole);
        }
        fs::remove(b / "OUT.HEX");
        fs::remove(b / "BACK.BIN");
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(converted, 0);
}

// --- two converters at once ------------------------------------------------------------

// A converter left waiting at a checksum report of C, its input and its
// output open, keys fed through a pipe.
class WaitingConverter {
public:
    WaitingConverter(const std::string& drive, const std::string& keys) {
        int in[2];
        if (pipe(in) != 0) return;
        std::string program = testsupport::binary("hexconv");
        std::string mount = "DOS_DRIVE_B=" + drive;
        const char* sanitizer = getenv("ASAN_OPTIONS");
        std::string asan = std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            close(in[0]);
            close(in[1]);
            char* argv[] = {program.data(), nullptr};
            char* envp[] = {mount.data(), asan.data(), nullptr};
            execve(program.c_str(), argv, envp);
            _exit(127);
        }
        close(in[0]);
        keys_ = in[1];
        type(keys);
    }
    ~WaitingConverter() {
        if (keys_ >= 0) close(keys_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(keys_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Whether it waits for a key within ten seconds, having made `made`.
    bool waitsForAKey(const std::string& made) {
        for (int i = 0; i < 1000; ++i) {
            std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
            std::string where;
            wchan >> where;
            if (fs::exists(made) && where.find("poll") != std::string::npos) return true;
            usleep(10 * 1000);
        }
        return false;
    }
    int exitStatus() {
        close(keys_);
        keys_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int keys_ = -1;
};

struct SecondConverterCase {
    const char* name;
    const char* keys;
    const char* report;  // the second's failure report, or null: it ends with code 0
    const char* made;    // the file the second makes, or null
};

void PrintTo(const SecondConverterCase& c, std::ostream* os) { *os << c.name; }

class WhileAnotherConverterWorks : public ::testing::TestWithParam<SecondConverterCase> {};

// The host's sharing modes hold between processes: a second converter may
// read what the first reads, but not make its output or its input anew,
// nor read its output. Both once wrote one output, each reporting success.
TEST_P(WhileAnotherConverterWorks, ItsFilesAreSharedAsTheirModesSay) {
    const SecondConverterCase& c = GetParam();
    testsupport::TempTree b;
    std::string bytes = patternBytes(4096);
    std::string checked = hexTextOf(bytes.substr(0, 1000));
    checked = checked.substr(0, checked.size() - 1) + "FFFF\r\n";  // a data line after the checksum
    b.file("CHK.HEX", checked);
    b.file("IN.BIN", bytes);
    std::string alone;
    {
        testsupport::TempTree solo;
        solo.file("CHK.HEX", checked);
        ASSERT_EQ(runConverter("cchk.hex\rout.bin\r\r\rx", solo.path(), solo.path()).status, 0);
        alone = solo.read("OUT.BIN");
    }
    WaitingConverter first(b.path(), "cchk.hex\rout.bin\r");
    ASSERT_TRUE(first.waitsForAKey(b / "OUT.BIN"));
    testsupport::RunResult second = runConverter(c.keys, b.path(), b.path());
    if (c.report) {
        expectReport(second, c.report);
    } else {
        EXPECT_EQ(second.status, 0) << second.err;
    }
    first.type("\r\rx");
    EXPECT_EQ(first.exitStatus(), 0);
    EXPECT_TRUE(b.read("OUT.BIN") == alone);
    EXPECT_EQ(b.read("CHK.HEX"), checked);
    EXPECT_TRUE(b.read("IN.BIN") == bytes);
    if (c.made && std::string(c.made) == "TWO.BIN") {
        EXPECT_TRUE(b.read(c.made) == alone);
    }
    if (c.made && std::string(c.made) == "X.HEX") {  // the output not found, the next name the input
        EXPECT_TRUE(b.read(c.made).starts_with(hexTextOf(bytes)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Converter, WhileAnotherConverterWorks,
    ::testing::Values(
        SecondConverterCase{"MakesTheSameOutput", "hin.bin\rout.bin\r", "File already open in line 210", nullptr},
        SecondConverterCase{"MakesTheInputAnew", "hin.bin\rchk.hex\r", "File already open in line 210", nullptr},
        SecondConverterCase{"ReadsTheSameInput", "cchk.hex\rtwo.bin\r\r\rx", nullptr, "TWO.BIN"},
        SecondConverterCase{"ReadsTheOutput", "hout.bin\rin.bin\rx.hex\r\rx", nullptr, "X.HEX"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a write-protected drive ----------------------------------------------------------

struct ProtectedCase {
    const char* name;
    bool bindMount;  // else a tmpfs remounted read-only
    std::string keys;
};

void PrintTo(const ProtectedCase& c, std::ostream* os) { *os << c.name; }

class OntoAWriteProtectedDrive : public ::testing::TestWithParam<ProtectedCase> {};

TEST_P(OntoAWriteProtectedDrive, FailsAtTheCreateAndChangesNothing) {
    const ProtectedCase& c = GetParam();
    testsupport::TempTree b, source;
    b.file("X.COM", "program");
    b.file("X.HEX", hexTextOf(std::string(128, 'x')));
    std::unique_ptr<testsupport::SmallDisk> small;
    std::unique_ptr<ReadOnlyBind> bind;
    std::string driveA;
    if (c.bindMount) {
        source.file("OLD.OUT", "kept");
        bind = std::make_unique<ReadOnlyBind>(source.path());
        if (!bind->ready()) GTEST_SKIP() << bind->why();
        driveA = bind->path();
    } else {
        small = std::make_unique<testsupport::SmallDisk>(64 * 1024);
        if (!small->mounted()) GTEST_SKIP() << small->why();
        std::ofstream(*small / "OLD.OUT") << "kept";
        ASSERT_TRUE(small->makeReadOnly());
        driveA = small->path();
    }
    FileStamp old = stampOf(driveA + "/OLD.OUT");
    FileStamp input = stampOf(b / "X.COM");

    testsupport::RunResult r = runConverter(c.keys, driveA, b.path());
    expectReport(r, "Disk Write Protect in line 210");
    EXPECT_EQ(namesIn(driveA), std::vector<std::string>{"OLD.OUT"});
    EXPECT_TRUE(stampOf(driveA + "/OLD.OUT") == old);
    EXPECT_TRUE(stampOf(b / "X.COM") == input);
}

INSTANTIATE_TEST_SUITE_P(Converter, OntoAWriteProtectedDrive,
                         ::testing::Values(ProtectedCase{"hNewFileOnReadOnlyTmpfs", false, "hx.com\ra:new.hex\r"},
                                           ProtectedCase{"cNewFileOnReadOnlyTmpfs", false, "cx.hex\ra:new.bin\r"},
                                           ProtectedCase{"hReplacingOnReadOnlyTmpfs", false, "hx.com\ra:old.out\r"},
                                           ProtectedCase{"hNewFileOnReadOnlyBind", true, "hx.com\ra:new.hex\r"},
                                           ProtectedCase{"cReplacingOnReadOnlyBind", true, "cx.hex\ra:old.out\r"}),
                         [](const ::testing::TestParamInfo<ProtectedCase>& info) {
                             return std::string(info.param.name);
                         });

// --- a drive mounted on a missing directory -------------------------------------------

TEST(OntoADriveNotReady, OutputThereFailsAtTheCreate) {
    testsupport::TempTree tree;
    tree.file("b/X.COM", "program");
    tree.file("b/X.HEX", "41\r\n");
    for (const char* keys : {"hx.com\ra:x.out\r", "cx.hex\ra:x.out\r"}) {
        testsupport::RunResult r = runConverter(keys, tree / "missing", tree / "b");
        expectReport(r, "Disk not Ready in line 210");
    }
    EXPECT_EQ(namesIn(tree.path()), std::vector<std::string>{"b"});  // the mount point is not made
    EXPECT_EQ(namesIn(tree / "b"), (std::vector<std::string>{"X.COM", "X.HEX"}));
}

TEST(OntoADriveNotReady, InputThereIsNotFoundAndAskedForAgain) {
    testsupport::TempTree tree;
    tree.file("b/X.COM", "program");
    testsupport::RunResult r = runConverter("ha:x.com\r", tree / "missing", tree / "b");
    EXPECT_EQ(r.status, 1);  // the keys ran out at the new prompt
    EXPECT_EQ(screenRows(r.out)[24], blankStatusLine("BIN= "));
    EXPECT_EQ(namesIn(tree.path()), std::vector<std::string>{"b"});
}

// --- too few file descriptors -------------------------------------------------------

// With no descriptor to spare for the input, the test open failed and the
// prompt asked again for ever (on a terminal no key leaves it). No handle
// to be had is too many files, at the test open and at the create alike;
// the input is never taken for missing.
TEST(FewDescriptors, AreTooManyFilesNeverNotFound) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "/usr/bin/prlimit is missing";
    testsupport::TempTree tree;
    tree.file("b/X.COM", "program");
    tree.dir("a");
    for (auto [spare, report] :
         {std::pair{2, "Too many files in line 170"}, std::pair{3, "Too many files in line 210"}}) {
        testsupport::RunOptions options;
        options.env = {{"DOS_DRIVE_A", tree / "a"}, {"DOS_DRIVE_B", tree / "b"}};
        std::string limit = std::to_string(testsupport::descriptorLimitLeaving(spare));
        options.args = {"--nofile=" + limit + ":" + limit, testsupport::binary("hexconv")};
        testsupport::RunResult r = testsupport::run("/usr/bin/prlimit", "hx.com\ra:x.hex\r", options);
        expectReport(r, report);
        EXPECT_TRUE(namesIn(tree / "a").empty());
    }
}

// --- a read that fails ------------------------------------------------------------

// The process's own memory file, read from its start, fails with an I/O
// error: a drive mounted on /proc/self holds it as MEM.
TEST(AReadThatFails, IsADiskMediaErrorAtTheStepThatRead) {
    testsupport::TempTree a;
    for (auto [keys, report] :
         {std::pair<std::string, std::string>{"hmem\ra:out.hex\r", "Disk Media Error in line 870"},
          {"cmem\ra:out.bin\r", "Disk Media Error in line 670"}}) {
        testsupport::RunResult r = runConverter(keys, a.path(), "/proc/self");
        expectReport(r, report);
    }
    // The end closed both outputs: the text with its end mark and filler.
    EXPECT_EQ(a.read("OUT.HEX"), std::string(128, '\x1a'));
    EXPECT_EQ(a.read("OUT.BIN"), "");
}

// The same file as the output: a write at its start fails with an I/O
// error, so the text's first record is refused, filled by the digits of
// the second data line.
TEST(AWriteThatFails, IsADiskMediaErrorAtTheStepThatFilledTheRefusedRecord) {
    testsupport::TempTree b;
    std::string bytes = patternBytes(40000);
    b.file("IN.BIN", bytes);
    testsupport::RunResult r = runConverter("hin.bin\ra:mem\r", "/proc/self", b.path());
    expectReport(r, "Disk Media Error in line 890");
    bytes.resize((bytes.size() + 127) / 128 * 128, '\0');
    RefusedRecordStep step = stepOfRefusedRecord(bytes, 0);
    EXPECT_EQ(step.line, 890);
    EXPECT_EQ(screenRows(r.out)[24], " Working   " + std::to_string(step.shownCount));
}

// --- names that try to leave the drive ----------------------------------------------------

// A drive (A and B both) inside a folder that holds files of its own, and
// in the drive links that lead out of it.
class NamesLeavingTheDrive : public ::testing::Test {
protected:
    testsupport::TempTree tree;
    std::string drive = tree / "drive";

    NamesLeavingTheDrive() {
        tree.file("drive/X.COM", "program");
        tree.file("outside.bin", "outside binary");
        tree.file("outside.hex", "41\r\n");
        fs::create_symlink("../outside.bin", drive + "/LINK.BIN");
        fs::create_symlink("../outside.hex", drive + "/LINK.HEX");
        fs::create_symlink("../made.hex", drive + "/NEW.HEX");  // leads nowhere yet
        fs::create_directory_symlink("..", drive + "/UP");
        // An old time, so that any write would show.
        for (const char* name : {"outside.bin", "outside.hex"}) {
            fs::last_write_time(tree / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
        }
    }

    std::vector<FileStamp> everything() const {
        std::vector<FileStamp> stamps;
        for (const std::string& dir : {tree.path(), drive})
            for (const std::string& name : namesIn(dir)) stamps.push_back(stampOf(dir + "/" + name));
        return stamps;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> all = namesIn(tree.path());
        for (const std::string& name : namesIn(drive)) all.push_back("drive/" + name);
        return all;
    }
};

class InputNameLeavingTheDrive : public NamesLeavingTheDrive, public ::testing::WithParamInterface<const char*> {};

TEST_P(InputNameLeavingTheDrive, IsNotFoundAndNothingIsRead) {
    std::vector<std::string> namesBefore = names();
    std::vector<FileStamp> before = everything();
    // Were the input taken, out.hex would be the output name and get the
    // outside file's bytes; refused, it is the next input name tried.
    testsupport::RunResult r = runConverter("h" + std::string(GetParam()) + "\rout.hex\r", drive, drive);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(screenRows(r.out)[24], blankStatusLine("BIN= "));
    EXPECT_EQ(names(), namesBefore);
    EXPECT_TRUE(everything() == before);
}

INSTANTIATE_TEST_SUITE_P(Converter, InputNameLeavingTheDrive,
                         ::testing::Values("..\\outside.bin", "../outside.bin", "b:..\\outside.bin", "up\\outside.bin",
                                           "\\outside.bin", "link.bin", "up", "..", ".", "con", "nul", "aux", "prn",
                                           "nul.bin", "com1", "clock$"));

struct OutputNameCase {
    const char* name;
    uint8_t failure;
};

void PrintTo(const OutputNameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class OutputNameLeavingTheDrive : public NamesLeavingTheDrive, public ::testing::WithParamInterface<OutputNameCase> {};

TEST_P(OutputNameLeavingTheDrive, IsRefusedAndNothingIsWritten) {
    const OutputNameCase& c = GetParam();
    std::vector<std::string> namesBefore = names();
    std::vector<FileStamp> before = everything();
    testsupport::RunResult r = runConverter("hx.com\r" + std::string(c.name) + "\r", drive, drive);
    expectReport(r, std::string(failureMessage(c.failure)) + " in line 210");
    EXPECT_EQ(names(), namesBefore);
    EXPECT_TRUE(everything() == before);
}

INSTANTIATE_TEST_SUITE_P(
    Converter, OutputNameLeavingTheDrive,
    ::testing::Values(
        // Names with a way out in them are names the services cannot take.
        OutputNameCase{"..\\outside.hex", failBadFileNumber}, OutputNameCase{"../outside.hex", failBadFileNumber},
        OutputNameCase{"a:..\\outside.hex", failBadFileNumber}, OutputNameCase{"up\\outside.hex", failBadFileNumber},
        OutputNameCase{"\\outside.hex", failBadFileNumber}, OutputNameCase{"..", failBadFileNumber},
        // A link, to a file or to nothing, is never written through; a
        // device is not a file: the system refuses to create them.
        OutputNameCase{"link.hex", failTooManyFiles}, OutputNameCase{"new.hex", failTooManyFiles},
        OutputNameCase{"up", failTooManyFiles}, OutputNameCase{"con", failTooManyFiles},
        OutputNameCase{"nul", failTooManyFiles}, OutputNameCase{"prn", failTooManyFiles},
        OutputNameCase{"aux", failTooManyFiles}, OutputNameCase{"lpt1", failTooManyFiles},
        OutputNameCase{"nul.hex", failTooManyFiles}, OutputNameCase{"clock$", failTooManyFiles}));

// A link is no entry of the drive, so its name is free for a new file:
// where the host name the file takes (the DOS name, upper case) is not the
// link's own, the file is made beside the link, which is left as it was
// and never written through.
TEST_F(NamesLeavingTheDrive, AnOutputNamedLikeALinkInOtherCaseIsANewFileBesideIt) {
    fs::create_symlink("../outside.hex", drive + "/low.hex");
    fs::create_symlink("../made.hex", drive + "/gone.hex");
    FileStamp outside = stampOf(tree / "outside.hex");
    struct Case {
        const char* link;
        const char* made;
    } cases[] = {{"low.hex", "LOW.HEX"}, {"gone.hex", "GONE.HEX"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        testsupport::RunResult r = runConverter("hx.com\r" + std::string(c.link) + "\r\rx", drive, drive);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(drive + "/" + c.made)));
        EXPECT_TRUE(
            tree.read(std::string("drive/") + c.made).starts_with(hexTextOf("program" + std::string(121, '\0'))));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(drive + "/" + c.link)));
    }
    EXPECT_FALSE(fs::exists(tree / "made.hex"));
    EXPECT_TRUE(stampOf(tree / "outside.hex") == outside);
}

// --- a hostile text -------------------------------------------------------------------

// Seven characters taken one by one (tabs) and then runs of eight fill a
// line to exactly 255 at the end of a run; the next character once went
// past the line's buffer into the reader's own state.
TEST(HostileText, ALineFilledEightAtATimeIsCutAt255) {
    testsupport::TempTree b;
    b.file("IN.HEX", std::string(7, '\t') + std::string(248, '1') + std::string(300, '2') + "\r\n");
    testsupport::RunResult r = runConverter("cin.hex\rout.bin\r\rx", b.path(), b.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // 124 pairs of 1; then 300 characters of 2 cut at 255: 127 pairs and a
    // lone digit, then 22 pairs and a lone digit.
    std::string expected =
        std::string(124, '\x11') + std::string(127, '\x22') + '\x02' + std::string(22, '\x22') + '\x02';
    EXPECT_EQ(b.read("OUT.BIN"), expected + std::string(384 - expected.size(), '\0'));
}

}  // namespace
}  // namespace hexconv::testing

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/machine.h"
#include "dos/host/names.h"
#include "testsupport/process_counts.h"
#include "testsupport/temp_tree.h"

using namespace dos;
using namespace dos::host;

namespace {

// Every name find first / find next return for a pattern and mask.
std::vector<std::string> findAll(const char* pattern, uint8_t mask) {
    FindRecord record{};
    setTransferArea(&record);
    std::vector<std::string> names;
    for (Result r = findFirst(pattern, mask); !r.carry; r = findNext()) names.push_back(record.name);
    return names;
}

std::shared_ptr<MemoryVolume> mountMemory(int drive) {
    auto v = std::make_shared<MemoryVolume>();
    machine().drives[drive].volume = v;
    return v;
}

}  // namespace

// --- templates ---------------------------------------------------------------

struct TemplateCase {
    const char* pattern;
    const char* templ;
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << '"' << c.pattern << '"'; }

class Templates : public testing::TestWithParam<TemplateCase> {};

TEST_P(Templates, TurnsPatternIntoElevenCharacters) {
    char t[11];
    toTemplate(GetParam().pattern, t);
    EXPECT_EQ(std::string(t, 11), GetParam().templ);
}

INSTANTIATE_TEST_SUITE_P(Dos, Templates,
                         testing::Values(TemplateCase{"*.*", "???????????"},
                                         TemplateCase{"????????", "????????   "},  // no type: names without one
                                         TemplateCase{"*", "????????   "}, TemplateCase{"ab*.c", "AB??????C  "},
                                         TemplateCase{"longername.text", "LONGERNATEX"},
                                         TemplateCase{"x.*", "X       ???"}, TemplateCase{"", "           "}));

// --- find first / find next ----------------------------------------------------

class Find : public testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        c = mountMemory(2);
        c->setLabel("VOLUME");
        c->addFile("PLAIN.TXT");
        c->addFile("RO.TXT", attrReadOnly | attrArchive);
        c->addFile("HIDDEN.TXT", attrHidden);
        c->addFile("SYSTEM.TXT", attrSystem);
        c->addDirectory("SUB");
        c->addDirectory("OLD.DIR");
        c->addFile("NOTYPE");
    }
    std::shared_ptr<MemoryVolume> c;
};

TEST_F(Find, AttributeRule) {
    // Ordinary files always, read-only and archived among them.
    EXPECT_EQ(findAll("C:\\*.*", 0), (std::vector<std::string>{"PLAIN.TXT", "RO.TXT", "NOTYPE"}));
    EXPECT_EQ(findAll("C:\\*.*", attrHidden),
              (std::vector<std::string>{"PLAIN.TXT", "RO.TXT", "HIDDEN.TXT", "NOTYPE"}));
    EXPECT_EQ(findAll("C:\\*.*", attrDirectory),
              (std::vector<std::string>{"PLAIN.TXT", "RO.TXT", "SUB", "OLD.DIR", "NOTYPE"}));
    EXPECT_EQ(
        findAll("C:\\*.*", attrHidden | attrSystem | attrDirectory),
        (std::vector<std::string>{"PLAIN.TXT", "RO.TXT", "HIDDEN.TXT", "SYSTEM.TXT", "SUB", "OLD.DIR", "NOTYPE"}));
    EXPECT_EQ(findAll("C:\\*.*", attrVolumeLabel), (std::vector<std::string>{"VOLUME"}));
}

TEST_F(Find, EightQuestionMarksWithoutDotMatchOnlyNamesWithoutType) {
    EXPECT_EQ(findAll("C:\\????????", attrDirectory), (std::vector<std::string>{"SUB", "NOTYPE"}));
    // Below the root "." and ".." come first and match such a pattern too.
    c->addDirectory("SUB\\DEEPER");
    EXPECT_EQ(findAll("C:\\SUB\\????????", attrDirectory), (std::vector<std::string>{".", "..", "DEEPER"}));
}

TEST_F(Find, RecordCopiedAwayAndBackResumesItsSearch) {
    c->addDirectory("SUB\\A");
    c->addDirectory("SUB\\B");
    FindRecord record{};
    setTransferArea(&record);
    ASSERT_FALSE(findFirst("C:\\*.TXT", 0).carry);
    EXPECT_STREQ(record.name, "PLAIN.TXT");
    FindRecord saved = record;
    // Another search in another directory, through the same transfer area.
    ASSERT_FALSE(findFirst("C:\\SUB\\????????", attrDirectory).carry);
    EXPECT_STREQ(record.name, ".");
    record = saved;
    ASSERT_FALSE(findNext().carry);
    EXPECT_STREQ(record.name, "RO.TXT");
    EXPECT_TRUE(findNext().carry);
}

TEST_F(Find, GarbageRecordEndsTheSearch) {
    FindRecord record{};
    std::memset(&record, 0xAB, sizeof record);
    setTransferArea(&record);
    Result r = findNext();
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errNoMoreFiles);
}

TEST_F(Find, FcbSearchSeesOnlyOrdinaryFiles) {
    uint8_t area[33];
    setTransferArea(area);
    auto fcb = [](const char* templ) {
        static uint8_t block[37];
        std::memset(block, 0, sizeof block);
        block[0] = 3;  // C
        std::memcpy(block + 1, templ, 11);
        return block;
    };
    EXPECT_TRUE(fcbFindFirst(fcb("RO      TXT")));
    EXPECT_EQ(area[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area + 1), 11), "RO      TXT");
    EXPECT_FALSE(fcbFindFirst(fcb("HIDDEN  TXT")));
    EXPECT_FALSE(fcbFindFirst(fcb("SYSTEM  TXT")));
    EXPECT_FALSE(fcbFindFirst(fcb("SUB        ")));
    EXPECT_FALSE(fcbFindFirst(fcb("VOLUME     ")));
    EXPECT_TRUE(fcbFindFirst(fcb("????????   ")));  // NOTYPE
    uint8_t* block = fcb("PLAIN   TXT");
    block[0] = 27;  // beyond Z
    EXPECT_FALSE(fcbFindFirst(block));
}

// DOS takes the codes 128 to 255 in names, and a FAT disk holds them (a
// host name of such bytes is UTF-8, and has an alias instead).
TEST_F(Find, NamesMayHoldCodesAbove127) {
    c->addDirectory(
        "\x80"
        "BER\xFF");
    c->addFile(
        "\x80"
        "BER\xFF\\\x9A"
        "BER.\xE1"
        "A",
        attrArchive);
    EXPECT_EQ(findAll("C:\\????????", attrDirectory), (std::vector<std::string>{"SUB", "NOTYPE",
                                                                                "\x80"
                                                                                "BER\xFF"}));
    EXPECT_FALSE(changeDirectory("C:\\\x80"
                                 "ber\xFF")
                     .carry);
    EXPECT_EQ(findAll("C:*.*", 0), (std::vector<std::string>{"\x9A"
                                                             "BER.\xE1"
                                                             "A"}));
}

// --- change directory ------------------------------------------------------------

TEST_F(Find, ChangeDirectoryChangesOnlyThatDrive) {
    machine().currentDrive = 0;
    mountMemory(0);
    EXPECT_FALSE(changeDirectory("C:\\SUB").carry);
    EXPECT_EQ(machine().drives[2].currentDirectory, "SUB");
    EXPECT_EQ(machine().currentDrive, 0);
    EXPECT_TRUE(changeDirectory("C:\\NONE").carry);
    EXPECT_TRUE(changeDirectory("C:\\PLAIN.TXT").carry);  // a file is no directory
    EXPECT_TRUE(changeDirectory("Q:\\").carry);           // no such drive
    EXPECT_TRUE(changeDirectory("[:\\").carry);
    EXPECT_EQ(machine().drives[2].currentDirectory, "SUB");
    EXPECT_FALSE(changeDirectory("C:..").carry);
    EXPECT_EQ(machine().drives[2].currentDirectory, "");
    EXPECT_TRUE(changeDirectory("C:..").carry);  // never above the root
}

TEST_F(Find, ChangeDirectoryRefusesPathsLongerThanSixtyFourCharacters) {
    // The root's "\" and 20 levels of "AA" are 60 characters; "\BBB" makes
    // 64, the most DOS keeps, and "\C" after that 66.
    std::string path;
    for (int i = 0; i < 20; ++i) {
        path += (i ? "\\" : "") + std::string("AA");
        c->addDirectory(path);
    }
    EXPECT_FALSE(changeDirectory(("C:\\" + path).c_str()).carry);
    std::string longer = path + "\\BBB";
    c->addDirectory(longer);
    EXPECT_FALSE(changeDirectory(("C:\\" + longer).c_str()).carry);  // 64 exactly
    std::string tooLong = longer + "\\C";
    c->addDirectory(tooLong);
    Result r = changeDirectory(("C:\\" + tooLong).c_str());
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errPathNotFound);
    EXPECT_EQ(machine().drives[2].currentDirectory, longer);
}

// --- host volumes ------------------------------------------------------------------

class HostDrive : public testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        volume = std::make_shared<HostVolume>(tree.path());
        machine().drives[2].volume = volume;
    }
    testsupport::TempTree tree;
    std::shared_ptr<HostVolume> volume;
};

TEST_F(HostDrive, NamesAliasesAndAttributes) {
    tree.file("readme.txt");
    tree.file("Long File Name.text");
    tree.file("another long name.text");
    tree.file(".profile");
    tree.file("ro.dat");
    chmod((tree / "ro.dat").c_str(), 0444);
    tree.dir("sub");
    tree.dir(".git");
    tree.dir("ro");  // no write bit on a directory: still nothing but a directory
    chmod((tree / "ro").c_str(), 0555);
    tree.file("a+b.c");  // '+' is not allowed in a DOS name
    symlink("/etc/passwd", (tree / "link").c_str());
    uint16_t error = 0;
    const Listing* listing = volume->list("", &error);
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    for (const Entry& e : listing->entries) names.push_back(e.dosName());
    // Byte order of the host names; the link is not shown.
    EXPECT_EQ(names, (std::vector<std::string>{"GIT^1", "PROFIL^1", "LONGFI^1.TEX", "A_B^1.C", "ANOTHE^1.TEX",
                                               "README.TXT", "RO", "RO.DAT", "SUB"}));
    EXPECT_EQ(listing->find("PROFIL^1")->attributes, attrHidden);  // a dotfile is hidden
    EXPECT_EQ(listing->find("PROFIL^1")->hostName, ".profile");
    EXPECT_EQ(listing->find("RO.DAT")->attributes & attrReadOnly, attrReadOnly);
    EXPECT_EQ(listing->find("SUB")->attributes, attrDirectory);
    EXPECT_EQ(listing->find("RO")->attributes, attrDirectory);
    EXPECT_EQ(listing->find("GIT^1")->attributes, attrDirectory | attrHidden);
    EXPECT_EQ(listing->find("README.TXT")->hostName, "readme.txt");
}

// Names that share their first eight bytes and more, that end within a
// word or at its end, one the start of another: byte order all the same,
// and the aliases given in it.
TEST_F(HostDrive, NamesWithLongCommonStartsAreInByteOrder) {
    const std::vector<std::string> host = {"a long file name 2.txt",
                                           "a long file names.txt",
                                           "a long file name 10.txt",
                                           "a long file name 1.txt2",
                                           "a long file name.txt",
                                           "a long file name 1.txt",
                                           "abcdefghijklmnopq",
                                           "abcdefghijklmnop",
                                           "abcdefghijklmnoo",
                                           "abcdefgh.x",
                                           "abcdefgh"};
    for (const std::string& name : host) tree.file(name);
    uint16_t error = 0;
    const Listing* listing = volume->list("", &error);
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> hostOrder, dosNames;
    for (const Entry& e : listing->entries) {
        hostOrder.emplace_back(e.hostName);
        dosNames.push_back(e.dosName());
    }
    std::vector<std::string> sorted = host;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(hostOrder, sorted);
    EXPECT_EQ(dosNames,
              (std::vector<std::string>{"ALONGF^1.TXT", "ALONGF^2.TXT", "ALONGF^3.TXT", "ALONGF^4.TXT", "ALONGF^5.TXT",
                                        "ALONGF^6.TXT", "ABCDEFGH", "ABCDEFGH.X", "ABCDEF^1", "ABCDEF^2", "ABCDEF^3"}));
}

TEST_F(HostDrive, DirectoryIsReadOncePerVisit) {
    for (int i = 0; i < 5; ++i) tree.dir("d" + std::to_string(i));
    tree.file("d0/x.txt");
    int before = volume->hostReads();
    std::vector<std::string> subs = findAll("C:\\????????", attrDirectory);
    EXPECT_EQ(subs.size(), 5u);
    EXPECT_EQ(volume->hostReads() - before, 1);
    // A change on the host shows at the next search that begins a little later.
    tree.dir("d5");
    usleep(50 * 1000);
    EXPECT_EQ(findAll("C:\\????????", attrDirectory).size(), 6u);
    EXPECT_EQ(findAll("C:\\D0\\*.TXT", 0), (std::vector<std::string>{"X.TXT"}));
}

// Subdirectories are prefetched beside the program once a walk began:
// what a search of one finds is still the directory as it is when the
// search begins.
TEST_F(HostDrive, PrefetchedSubdirectoryIsSearchedAsItIsNow) {
    volume->walkBegins();
    tree.file("late/a.txt");
    tree.file("host/a.txt");
    tree.file("prog/a.txt");
    // Gone into only well after its search returned it: all of it, as it is then.
    EXPECT_EQ(findAll("C:\\LATE", attrDirectory), (std::vector<std::string>{"LATE"}));
    usleep(5 * 1000);  // room for the prefetch
    tree.file("late/b.txt");
    usleep(50 * 1000);
    EXPECT_EQ(findAll("C:\\LATE\\*.*", 0), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    // Changed on the host since it was prefetched: the change shows a little later.
    tree.file("host/b.txt");
    usleep(50 * 1000);
    EXPECT_EQ(findAll("C:\\HOST\\*.*", 0), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    // Changed by the program: at once, even when it had been looked at
    // again since the program went into it. The new name is in capitals,
    // before the others in the host's byte order.
    machine().currentDrive = 2;
    ASSERT_FALSE(changeDirectory("C:\\PROG").carry);
    tree.file("root.txt");
    usleep(50 * 1000);
    EXPECT_EQ(findAll("C:\\*.TXT", 0), (std::vector<std::string>{"ROOT.TXT"}));  // the root read again
    usleep(5 * 1000);
    Result made = createFile("B.TXT", 0);
    ASSERT_FALSE(made.carry) << "error " << made.value;
    closeFile(made.value);
    EXPECT_EQ(findAll("C:\\PROG\\*.*", 0), (std::vector<std::string>{"B.TXT", "A.TXT"}));
}

// More subdirectories than are prefetched or cached at once, each gone
// into in turn, first to last and back: each shows its own file.
TEST_F(HostDrive, EveryPrefetchedSubdirectoryShowsItsOwnEntries) {
    volume->walkBegins();
    constexpr int count = 300;
    for (int i = 0; i < count; ++i) tree.file("d" + std::to_string(i) + "/f" + std::to_string(i) + ".txt");
    std::vector<std::string> subs = findAll("C:\\????????", attrDirectory);
    ASSERT_EQ(subs.size(), static_cast<size_t>(count));
    auto expectOwnFile = [&](const std::string& sub) {
        std::string pattern = "C:\\" + sub + "\\*.*";
        EXPECT_EQ(findAll(pattern.c_str(), 0), (std::vector<std::string>{"F" + sub.substr(1) + ".TXT"})) << sub;
    };
    for (const std::string& sub : subs) expectOwnFile(sub);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) expectOwnFile(*it);
}

namespace {

// The finder's walk: each directory's files searched, then its
// subdirectories, each changed into and walked in the middle of the search.
int walk(const std::string& path) {
    int directories = 1;
    FindRecord record{};
    setTransferArea(&record);
    std::string pattern = "C:\\" + path + (path.empty() ? "" : "\\") + "????????";
    for (Result r = findFirst(pattern.c_str(), attrDirectory); !r.carry; r = findNext()) {
        std::string name = record.name;
        if (!(record.attribute & attrDirectory) || name == "." || name == "..") continue;
        std::string sub = path.empty() ? name : path + "\\" + name;
        EXPECT_FALSE(changeDirectory(("C:\\" + sub).c_str()).carry) << sub;
        directories += walk(sub);
        setTransferArea(&record);
    }
    return directories;
}

}  // namespace

// A walk under more subdirectories than there are listings cached keeps
// those of the directories above it: each directory is read once.
TEST_F(HostDrive, AWalkReadsEachDirectoryOnce) {
    for (int i = 0; i < 100; ++i) tree.file("top/d" + std::to_string(i) + "/e/x.txt");
    machine().currentDrive = 2;
    EXPECT_EQ(walk(""), 202);
    EXPECT_EQ(volume->hostReads(), 202);
}

namespace {

// The size of the file a find of `pattern` returns first.
uint32_t sizeFound(const char* pattern) {
    FindRecord record{};
    setTransferArea(&record);
    Result r = findFirst(pattern, 0);
    if (r.carry) ADD_FAILURE() << pattern << ": error " << r.value;
    return r.carry ? UINT32_MAX : record.size;
}

}  // namespace

// A walk over a tree of thousands of directories keeps what it knows of
// those it has left only for the last few thousand: what it holds stays
// bounded by its depth. What it comes back to still has its names.
TEST_F(HostDrive, AWalkKeepsTheDirectoriesOfItsDepthNotOfTheTree) {
    constexpr int count = 4000;
    for (int i = 0; i < count; ++i) tree.dir("top/d" + std::to_string(10000 + i) + "/e");
    tree.file("first/a long file name 1.txt", "1");
    tree.file("first/a long file name 2.txt", "22");
    // Changed on the host after it was first read: its names depend on what
    // was shown before, which a new reading would not give ("ABC" comes
    // before "abc" in the host's order).
    tree.file("changed/abc", "1");
    tree.file("left/x.txt");
    tree.file("left/y.txt");
    machine().currentDrive = 2;
    EXPECT_EQ(sizeFound("C:\\CHANGED\\ABC"), 1u);
    tree.file("changed/ABC", "22");
    usleep(50 * 1000);
    EXPECT_EQ(sizeFound("C:\\CHANGED\\ABC"), 1u);
    EXPECT_EQ(sizeFound("C:\\FIRST\\ALONGF^2.TXT"), 2u);
    // A search left half way through, its directory out of use.
    FindRecord left{};
    setTransferArea(&left);
    ASSERT_FALSE(findFirst("C:\\LEFT\\*.*", 0).carry);

    int before = volume->hostReads();
    EXPECT_EQ(walk(""), 1 + 2 * count + 4);
    // TOP and each D and E once; the four read before the walk again only
    // when their listings aged on a slow machine.
    EXPECT_GE(volume->hostReads() - before, 1 + 2 * count);
    EXPECT_LE(volume->hostReads() - before, 1 + 2 * count + 4);
    EXPECT_LT(volume->directoriesKnown(), static_cast<size_t>(count));

    EXPECT_EQ(sizeFound("C:\\FIRST\\ALONGF^2.TXT"), 2u);
    EXPECT_EQ(sizeFound("C:\\CHANGED\\ABC"), 1u);
    EXPECT_EQ(findAll("C:\\TOP\\D10000\\*.*", attrDirectory), (std::vector<std::string>{".", "..", "E"}));
    // Its directory was let go: the search ends, as one of a directory removed.
    setTransferArea(&left);
    Result next = findNext();
    EXPECT_TRUE(next.carry);
    EXPECT_EQ(next.value, errNoMoreFiles);
}

using testsupport::openDescriptors;
using testsupport::threadCount;

// A program that only searches a drive, as the converter and the remover
// do, opens no directory it did not ask for and starts no thread: the
// prefetch waits for the first change into a subdirectory.
TEST_F(HostDrive, NothingIsPrefetchedBeforeAWalkBegins) {
    for (int i = 0; i < 20; ++i) tree.file("d" + std::to_string(i) + "/e/x.txt");
    tree.file("a.hex");
    int fds = openDescriptors(), before = threadCount();
    EXPECT_EQ(findAll("C:\\*.HEX", 0), (std::vector<std::string>{"A.HEX"}));
    EXPECT_EQ(findAll("C:\\????????", attrDirectory).size(), 20u);
    usleep(5 * 1000);
    EXPECT_EQ(called(0x213B), 0u);
    EXPECT_EQ(volume->hostReads(), 1);
    // The root, and the last directory a search returned, open for its details.
    EXPECT_LE(openDescriptors(), fds + 2);
    EXPECT_EQ(threadCount(), before);
    machine().currentDrive = 2;
    ASSERT_FALSE(changeDirectory("C:\\D0").carry);
    EXPECT_EQ(findAll("C:\\D0\\????????", attrDirectory), (std::vector<std::string>{".", "..", "E"}));
}

// A walk goes into neither hidden directories nor those whose DOS name
// has a type: none of them is opened ahead of it.
TEST_F(HostDrive, OnlyWhatAWalkGoesIntoIsPrefetched) {
    for (int i = 0; i < 10; ++i) {
        tree.file("top/d" + std::to_string(i) + ".x/f.txt");
        tree.file("top/.h" + std::to_string(i) + "/f.txt");
    }
    tree.file("top/plain/f.txt");
    machine().currentDrive = 2;
    int fds = openDescriptors();
    ASSERT_FALSE(changeDirectory("C:\\TOP").carry);
    usleep(20 * 1000);  // room for the workers
    // The root, TOP, and PLAIN read ahead.
    EXPECT_LE(openDescriptors(), fds + 3);
    EXPECT_EQ(findAll("C:\\TOP\\PLAIN\\*.*", 0), (std::vector<std::string>{"F.TXT"}));
    EXPECT_EQ(findAll("C:\\TOP\\D0.X\\*.*", 0), (std::vector<std::string>{"F.TXT"}));
}

TEST_F(HostDrive, MissingMountIsNotReady) {
    machine().drives[1].volume = std::make_shared<HostVolume>(tree / "missing");
    FindRecord record{};
    setTransferArea(&record);
    Result r = findFirst("B:*.*", 0);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errNotReady);
}

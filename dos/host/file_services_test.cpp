#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/machine.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_tree.h"

using namespace dos;
using namespace dos::host;

namespace {

namespace fs = std::filesystem;

// Drives A and B both on one host directory (the default mount does that
// with every letter), C on a directory of its own.
class FileServices : public testing::Test {
protected:
    Machine& m = resetMachine();
    testsupport::TempTree tree;

    FileServices() {
        tree.dir("disk");
        tree.dir("other");
        auto shared = std::make_shared<HostVolume>(tree / "disk");
        m.drives[0].volume = shared;
        m.drives[1].volume = shared;
        m.drives[2].volume = std::make_shared<HostVolume>(tree / "other");
        m.currentDrive = 1;
    }

    uint16_t create(const char* name) {
        Result r = createFile(name, 0);
        EXPECT_FALSE(r.carry) << name << ": error " << r.value;
        return r.value;
    }
    uint16_t open(const char* name, uint8_t mode) {
        Result r = openFile(name, mode);
        EXPECT_FALSE(r.carry) << name << ": error " << r.value;
        return r.value;
    }
    void write(uint16_t handle, const std::string& text) {
        Result r = writeFile(handle, text.data(), static_cast<uint16_t>(text.size()));
        EXPECT_FALSE(r.carry);
        EXPECT_EQ(r.value, text.size());
    }
    std::string readAll(uint16_t handle) {
        std::string text;
        char buffer[1000];
        for (;;) {
            Result r = readFile(handle, buffer, sizeof buffer);
            EXPECT_FALSE(r.carry);
            if (r.carry || r.value == 0) return text;
            text.append(buffer, r.value);
        }
    }
    std::vector<std::string> hostNames(const std::string& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tree / dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileServices, CreateWriteCloseOpenRead) {
    uint16_t h = create("x.hex");
    EXPECT_EQ(h, 5);  // the first handle after the five standard ones
    write(h, "0A0B\r\n");
    EXPECT_FALSE(closeFile(h).carry);
    EXPECT_EQ(hostNames("disk"), std::vector<std::string>{"X.HEX"});  // under its DOS name
    h = open("B:X.HEX", openRead);
    EXPECT_EQ(readAll(h), "0A0B\r\n");
    EXPECT_FALSE(closeFile(h).carry);
    EXPECT_EQ(called(0x213C), 1u);
    EXPECT_EQ(called(0x213D), 1u);
    EXPECT_EQ(called(0x213E), 2u);
    EXPECT_EQ(called(0x2140), 1u);
}

TEST_F(FileServices, NamesReachHostFilesThroughTheListing) {
    tree.file("disk/x.hex", "lower");
    tree.file("disk/a long name.txt", "long");
    uint16_t h = open("B:X.HEX", openRead);
    EXPECT_EQ(readAll(h), "lower");
    closeFile(h);
    h = open("ALONGN^1.TXT", openRead);  // the alias of the long name
    EXPECT_EQ(readAll(h), "long");
    closeFile(h);
    // Replacing goes to the file the name shows, not to a new one beside it.
    h = create("b:x.hex");
    write(h, "new");
    closeFile(h);
    EXPECT_EQ(hostNames("disk"), (std::vector<std::string>{"a long name.txt", "x.hex"}));
    EXPECT_EQ(tree.read("disk/x.hex"), "new");
}

TEST_F(FileServices, ANameOpensTheFileTheListingShowsUnderIt) {
    tree.file("disk/A B", "long");
    tree.file("disk/AB^1", "real");
    tree.file("disk/ab^1.txt", "lower");
    tree.file("disk/AB^1.TXT", "upper");
    uint16_t h = open("AB^1", openRead);  // the real name, though the long one comes first
    EXPECT_EQ(readAll(h), "real");
    closeFile(h);
    h = open("AB^2", openRead);
    EXPECT_EQ(readAll(h), "long");
    closeFile(h);
    h = open("AB^1.TXT", openRead);  // of two that fit alike, the first in byte order
    EXPECT_EQ(readAll(h), "upper");
    closeFile(h);
    h = open("AB^1^1.TXT", openRead);  // its case twin
    EXPECT_EQ(readAll(h), "lower");
    closeFile(h);
}

TEST_F(FileServices, AFileRenamedOnTheHostIsFoundUnderItsNewNameOnly) {
    tree.file("disk/old.txt", "text");
    closeFile(open("OLD.TXT", openRead));
    // As many entries as before, other names.
    ASSERT_EQ(rename((tree / "disk/old.txt").c_str(), (tree / "disk/new.txt").c_str()), 0);
    usleep(50 * 1000);  // a search that begins later looks again
    Result r = openFile("OLD.TXT", openRead);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errFileNotFound);
    uint16_t h = open("NEW.TXT", openRead);
    EXPECT_EQ(readAll(h), "text");
    closeFile(h);
}

TEST_F(FileServices, ReplacingEmptiesTheWholeFile) {
    tree.file("disk/OLD.BIN", std::string(1000, 'x'));
    uint16_t h = create("OLD.BIN");
    write(h, "ab");
    closeFile(h);
    EXPECT_EQ(tree.read("disk/OLD.BIN"), "ab");
}

TEST_F(FileServices, LongPartsAreCutAsDosCutsThem) {
    uint16_t h = create("B:ABCDEFGHIJ.TEXT");
    closeFile(h);
    h = create("B:PLAIN.");
    closeFile(h);
    EXPECT_EQ(hostNames("disk"), (std::vector<std::string>{"ABCDEFGH.TEX", "PLAIN"}));
    closeFile(open("ABCDEFGHXYZ.TEXT", openRead));
}

struct RefusedName {
    const char* name;
    uint16_t openError;
    uint16_t createError;
};

void PrintTo(const RefusedName& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class RefusedNames : public FileServices, public testing::WithParamInterface<RefusedName> {};

TEST_P(RefusedNames, NothingIsOpenedOrCreated) {
    tree.file("outside.txt", "outside");
    tree.file("disk/SUB/INNER.TXT", "inner");
    const RefusedName& c = GetParam();
    Result opened = openFile(c.name, openRead);
    EXPECT_TRUE(opened.carry);
    EXPECT_EQ(opened.value, c.openError);
    Result created = createFile(c.name, 0);
    EXPECT_TRUE(created.carry);
    EXPECT_EQ(created.value, c.createError);
    EXPECT_EQ(hostNames("disk"), std::vector<std::string>{"SUB"});
    EXPECT_EQ(hostNames(""), (std::vector<std::string>{"disk", "other", "outside.txt"}));
    EXPECT_EQ(tree.read("outside.txt"), "outside");
    EXPECT_EQ(tree.read("disk/SUB/INNER.TXT"), "inner");
}

INSTANTIATE_TEST_SUITE_P(
    Dos, RefusedNames,
    testing::Values(RefusedName{"B:..", errAccessDenied, errAccessDenied},
                    RefusedName{".", errAccessDenied, errAccessDenied},
                    RefusedName{"B:SUB", errAccessDenied, errAccessDenied},  // a directory
                    RefusedName{"B:..\\OUTSIDE.TXT", errPathNotFound, errPathNotFound},
                    RefusedName{"../outside.txt", errPathNotFound, errPathNotFound},
                    RefusedName{"B:SUB\\INNER.TXT", errPathNotFound, errPathNotFound},
                    RefusedName{"B:\\X.TXT", errPathNotFound, errPathNotFound},
                    RefusedName{"B:CON", errAccessDenied, errAccessDenied},
                    RefusedName{"nul.txt", errAccessDenied, errAccessDenied},
                    RefusedName{"B:A*B", errFileNotFound, errPathNotFound},
                    RefusedName{"B:A?.TXT", errFileNotFound, errPathNotFound},
                    RefusedName{"B:A|B", errFileNotFound, errPathNotFound},
                    RefusedName{"B:\x1b" "X", errFileNotFound, errPathNotFound},
                    RefusedName{"B:A\tB", errFileNotFound, errPathNotFound},
                    RefusedName{"B:A B", errFileNotFound, errPathNotFound},
                    RefusedName{"B:", errFileNotFound, errPathNotFound},
                    RefusedName{"B:.HEX", errFileNotFound, errPathNotFound},
                    RefusedName{"B:A.B.C", errFileNotFound, errPathNotFound},
                    // A DOS name, but no host folder holds it as itself.
                    RefusedName{"B:\x80X.\xE1", errFileNotFound, errPathNotFound},
                    RefusedName{"Q:X.TXT", errPathNotFound, errPathNotFound},  // no such drive
                    RefusedName{"1:X.TXT", errPathNotFound, errPathNotFound}));

TEST_F(FileServices, SymbolicLinksAreNeverFollowed) {
    tree.file("outside.txt", "outside");
    fs::create_symlink(tree / "outside.txt", tree / "disk/LINK.TXT");
    Result opened = openFile("LINK.TXT", openRead);
    EXPECT_TRUE(opened.carry);
    EXPECT_EQ(opened.value, errFileNotFound);  // not in the listing at all
    Result created = createFile("LINK.TXT", 0);
    EXPECT_TRUE(created.carry);
    EXPECT_EQ(created.value, errAccessDenied);
    EXPECT_EQ(tree.read("outside.txt"), "outside");
    EXPECT_TRUE(fs::is_symlink(tree / "disk/LINK.TXT"));
}

TEST_F(FileServices, ADriveOnAMissingDirectoryIsNotReady) {
    m.drives[3].volume = std::make_shared<HostVolume>(tree / "missing");
    for (Result r : {openFile("D:X.TXT", openRead), createFile("D:X.TXT", 0)}) {
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.value, errNotReady);
    }
    EXPECT_FALSE(fs::exists(tree / "missing"));
}

TEST_F(FileServices, MemoryVolumesHoldNoContents) {
    auto memory = std::make_shared<MemoryVolume>();
    memory->addFile("X.TXT");
    m.drives[4].volume = memory;
    Result r = openFile("E:X.TXT", openRead);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errInvalidFunction);
    r = openFile("E:Y.TXT", openRead);
    EXPECT_EQ(r.value, errFileNotFound);
}

TEST_F(FileServices, OneHostFileUnderTwoNamesIsOneFileForSharing) {
    tree.file("disk/X.COM", "program");
    uint16_t input = open("A:X.COM", openRead | openShareDenyWrite);
    for (Result r : {createFile("B:X.COM", 0), openFile("B:X.COM", openWrite | 0x40),
                     openFile("X.COM", openReadWrite | 0x40), openFile("X.COM", openRead)}) {
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.value, errSharingViolation);
    }
    EXPECT_EQ(tree.read("disk/X.COM"), "program");
    // Others that only read may stand beside it.
    uint16_t second = open("B:X.COM", openRead | openShareDenyWrite);
    uint16_t third = open("B:X.COM", openRead | 0x40);
    closeFile(second);
    closeFile(third);
    closeFile(input);
    closeFile(create("B:X.COM"));
    EXPECT_EQ(tree.read("disk/X.COM"), "");
}

TEST_F(FileServices, SharingModesTable) {
    struct Case {
        uint8_t first, second;
        bool allowed;
    };
    const Case cases[] = {
        {openRead, openRead, true},  // compatibility with compatibility
        {openReadWrite, openWrite, true},
        {openRead, openRead | 0x40, false},  // compatibility and a sharing mode
        {openRead | 0x40, openRead, false},
        {openRead | 0x10, openRead | 0x40, false},  // deny all
        {openRead | 0x20, openRead | 0x40, true},   // deny write lets readers in
        {openRead | 0x20, openReadWrite | 0x40, false},
        {openRead | 0x30, openWrite | 0x40, true},  // deny read lets writers in
        {openRead | 0x30, openRead | 0x40, false},
        {openWrite | 0x40, openRead | 0x20, false},  // the newcomer denies what the first does
        {openRead | 0x40, openRead | 0x20, true},
    };
    tree.file("disk/S.DAT", "s");
    for (const Case& c : cases) {
        uint16_t first = open("S.DAT", c.first);
        Result second = openFile("S.DAT", c.second);
        EXPECT_EQ(!second.carry, c.allowed) << int(c.first) << " then " << int(c.second);
        if (!second.carry) closeFile(second.value);
        if (second.carry) {
            EXPECT_EQ(second.value, errSharingViolation);
        }
        closeFile(first);
    }
    Result bad = openFile("S.DAT", 0x03);
    EXPECT_EQ(bad.value, errInvalidAccess);
    bad = openFile("S.DAT", 0x50);
    EXPECT_EQ(bad.value, errInvalidAccess);
}

TEST_F(FileServices, TwentyHandlesFiveOfThemStandard) {
    tree.file("disk/F.DAT", "f");
    std::vector<uint16_t> handles;
    for (int i = 0; i < 15; ++i) handles.push_back(open("F.DAT", openRead));
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
    for (Result r : {openFile("F.DAT", openRead), createFile("G.DAT", 0)}) {
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.value, errTooManyOpenFiles);
    }
    EXPECT_FALSE(fs::exists(tree / "disk/G.DAT"));
    closeFile(handles[3]);
    EXPECT_EQ(open("F.DAT", openRead), handles[3]);
}

TEST_F(FileServices, HandlesAndAccess) {
    tree.file("disk/R.DAT", "data");
    uint16_t reader = open("R.DAT", openRead);
    char buffer[4];
    Result r = writeFile(reader, "x", 1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errAccessDenied);
    closeFile(reader);
    for (Result bad : {readFile(reader, buffer, 4), writeFile(reader, "x", 1), closeFile(reader), closeFile(20),
                       readFile(99, buffer, 4)}) {
        EXPECT_TRUE(bad.carry);
        EXPECT_EQ(bad.value, errInvalidHandle);
    }
}

TEST_F(FileServices, StandardOutputIsTheConsole) {
    Result r = writeFile(1, "hi\r\n", 4);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.value, 4);
    EXPECT_EQ(m.output.captured, "hi\r\n");
    char buffer[4];
    EXPECT_EQ(readFile(0, buffer, 4).value, errInvalidFunction);  // the keyboard is read through its own services
    EXPECT_EQ(writeFile(4, "x", 1).value, errInvalidFunction);     // no printer
}

TEST_F(FileServices, ReadOnlyFilesAreNotWritten) {
    tree.file("disk/RO.TXT", "keep");
    chmod((tree / "disk/RO.TXT").c_str(), 0444);
    for (Result r : {createFile("RO.TXT", 0), openFile("RO.TXT", openWrite), openFile("RO.TXT", openReadWrite)}) {
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.value, errAccessDenied);
    }
    EXPECT_EQ(tree.read("disk/RO.TXT"), "keep");
    Result ro = createFile("MADE.TXT", attrReadOnly);
    ASSERT_FALSE(ro.carry);
    write(ro.value, "still writable through its handle");
    closeFile(ro.value);
    struct stat st;
    stat((tree / "disk/MADE.TXT").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(FileServices, AWriteOfNothingSetsTheEnd) {
    tree.file("disk/T.DAT", "0123456789");
    uint16_t h = open("T.DAT", openReadWrite);
    char buffer[4];
    readFile(h, buffer, 4);
    EXPECT_FALSE(writeFile(h, buffer, 0).carry);
    closeFile(h);
    EXPECT_EQ(tree.read("disk/T.DAT"), "0123");
}

TEST_F(FileServices, ReadsStopAtTheEnd) {
    tree.file("disk/E.DAT", "abc");
    uint16_t h = open("E.DAT", openRead);
    char buffer[10];
    EXPECT_EQ(readFile(h, buffer, 10).value, 3);
    EXPECT_EQ(readFile(h, buffer, 10).value, 0);
    closeFile(h);
}

TEST_F(FileServices, ClosingAllAtTheEndOfAProgram) {
    tree.file("disk/A.DAT", "a");
    uint16_t h = open("A.DAT", openRead | openShareDenyWrite);
    m.files.closeAll();
    EXPECT_EQ(closeFile(h).value, errInvalidHandle);
    closeFile(create("A.DAT"));  // no longer held
    EXPECT_EQ(m.files.freeHandle(), 5);
}

// --- the disk cache: large host transfers, one file for every handle ------------

std::string patternBytes(size_t count) {
    std::string bytes(count, '\0');
    uint32_t x = 12345;
    for (char& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<char>(x >> 16);
    }
    return bytes;
}

// Megabytes in the program's usual 16 KiB pieces and in odd ones, across
// window boundaries: the host file gets every byte, and reads give them back.
TEST_F(FileServices, ManyWindowsWrittenAndReadBackInPiecesOfAnySize) {
    std::string bytes = patternBytes(3 * DiskCache::window + 12345);
    uint16_t h = create("BIG.BIN");
    for (size_t at = 0, piece = 16384; at < bytes.size(); at += piece, piece = piece == 16384 ? 40001 : 16384) {
        write(h, bytes.substr(at, piece));
    }
    EXPECT_FALSE(closeFile(h).carry);
    EXPECT_TRUE(tree.read("disk/BIG.BIN") == bytes);
    h = open("BIG.BIN", openRead);
    std::string back;
    std::vector<char> buffer(65535);
    for (uint16_t piece : {uint16_t{1}, uint16_t{16384}, uint16_t{65535}, uint16_t{127}}) {
        for (int i = 0; i < 20; ++i) {
            Result r = readFile(h, buffer.data(), piece);
            ASSERT_FALSE(r.carry);
            back.append(buffer.data(), r.value);
        }
    }
    back += readAll(h);
    closeFile(h);
    EXPECT_TRUE(back == bytes);
}

// Windows written whole and the last one in part: the host file takes the
// room of its bytes and no more, so a drive's free space is what its files
// leave.
TEST_F(FileServices, WrittenWindowsTakeTheRoomOfTheirBytesOnly) {
    std::string bytes = patternBytes(2 * DiskCache::window + 12345);
    uint16_t h = create("ROOM.BIN");
    for (size_t at = 0; at < bytes.size(); at += 16384) write(h, bytes.substr(at, 16384));
    ASSERT_FALSE(closeFile(h).carry);
    EXPECT_TRUE(tree.read("disk/ROOM.BIN") == bytes);

    struct stat file;
    ASSERT_EQ(::stat((tree / "disk/ROOM.BIN").c_str(), &file), 0);
    off_t blocks = (file.st_size + file.st_blksize - 1) / file.st_blksize;
    EXPECT_LE(static_cast<off_t>(file.st_blocks) * 512, blocks * file.st_blksize);
}

// What one handle wrote and holds is what another handle on the file reads;
// what a handle read ahead does not move where it writes.
TEST_F(FileServices, HandlesOfOneFileSeeOneFile) {
    uint16_t writer = create("A:ONE.DAT");
    write(writer, "held back");
    uint16_t reader = open("B:ONE.DAT", openRead);  // compatibility mode beside compatibility mode
    EXPECT_EQ(readAll(reader), "held back");
    write(writer, ", and more");
    EXPECT_EQ(readAll(reader), ", and more");
    closeFile(reader);
    closeFile(writer);

    tree.file("disk/RW.DAT", "0123456789");
    uint16_t h = open("RW.DAT", openReadWrite);
    char four[4];
    EXPECT_EQ(readFile(h, four, 4).value, 4);
    write(h, "ab");
    EXPECT_EQ(readFile(h, four, 2).value, 2);
    EXPECT_EQ(std::string(four, 2), "67");
    closeFile(h);
    EXPECT_EQ(tree.read("disk/RW.DAT"), "0123ab6789");
}

// The same with windows on their way: one being written and one held, one
// taken and the next two being read ahead (a write lands where the
// program's reads stopped, within the first window or the second).
TEST_F(FileServices, HandlesOfOneFileSeeOneFileWhileTheChannelsWork) {
    std::string big = patternBytes(3 * DiskCache::window + 100);
    uint16_t writer = create("A:TWO.DAT");
    for (size_t at = 0; at < big.size(); at += 16384) write(writer, big.substr(at, 16384));
    uint16_t reader = open("B:TWO.DAT", openRead);
    EXPECT_TRUE(readAll(reader) == big);
    closeFile(reader);
    closeFile(writer);

    for (size_t stop : {size_t{16384}, DiskCache::window + 16384}) {
        tree.file("disk/RW.DAT", big);
        uint16_t h = open("RW.DAT", openReadWrite);
        std::vector<char> piece(16384);
        size_t at = 0;
        while (at < stop) at += readFile(h, piece.data(), 16384).value;
        write(h, "ab");
        std::string rest = readAll(h);
        closeFile(h);
        std::string expected = big;
        expected.replace(at, 2, "ab");
        EXPECT_TRUE(tree.read("disk/RW.DAT") == expected) << stop;
        EXPECT_TRUE(rest == big.substr(at + 2)) << stop;
    }
}

// A handle that met the end of a file reads on from there once the file
// grows, through another handle or from outside: nothing that the windows
// read ahead found is lost or read twice, at every place of the end
// against the windows.
TEST_F(FileServices, AReaderAtTheEndReadsWhatTheFileGainsLater) {
    const size_t w = DiskCache::window;
    for (size_t size : {w / 2, w, w + w / 2, 2 * w, 5 * w + 100}) {
        std::string first = patternBytes(size), more = patternBytes(w + 7).substr(3);
        tree.file("disk/GROW.DAT", first);
        uint16_t reader = open("GROW.DAT", openRead);
        std::string got = readAll(reader);
        std::ofstream(tree.path() + "/disk/GROW.DAT", std::ios::app | std::ios::binary) << more;
        got += readAll(reader);
        uint16_t writer = open("GROW.DAT", openReadWrite);
        ASSERT_EQ(readAll(writer).size(), size + more.size());  // to its end
        write(writer, "tail");
        closeFile(writer);
        got += readAll(reader);
        closeFile(reader);
        EXPECT_TRUE(got == first + more + "tail") << size << " bytes first, " << got.size() << " read";
    }
}

TEST_F(FileServices, TheEndOfAProgramWritesWhatIsHeld) {
    uint16_t h = create("END.DAT");
    write(h, "still held");
    m.files.closeAll();
    EXPECT_EQ(closeFile(h).value, errInvalidHandle);
    EXPECT_EQ(tree.read("disk/END.DAT"), "still held");
}

// --- real disks (root only) -----------------------------------------------------

class RealDisk : public testing::Test {
protected:
    Machine& m = resetMachine();
};

TEST_F(RealDisk, AFullDiskGivesAShortCount) {
    testsupport::SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    m.drives[0].volume = std::make_shared<HostVolume>(disk.path());
    Result h = createFile("A:FULL.BIN", 0);
    ASSERT_FALSE(h.carry);
    std::vector<char> block(32768, 'x');
    uint32_t total = 0;
    Result r{false, 0};
    for (int i = 0; i < 4; ++i) {
        r = writeFile(h.value, block.data(), 32768);
        ASSERT_FALSE(r.carry);
        total += r.value;
        if (r.value < 32768) break;
    }
    EXPECT_LT(r.value, 32768);
    EXPECT_LT(total, 64u * 1024 + 1);
    EXPECT_EQ(fs::file_size(disk / "FULL.BIN"), total);  // what fitted stays
    r = writeFile(h.value, block.data(), 128);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.value, 0);
    closeFile(h.value);
}

// Fills the disk from outside, as another program would.
void fillDisk(const std::string& path) {
    std::ofstream filler(path, std::ios::binary);
    std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) filler.flush();
}

// A disk with room for a window when it began, filled by someone else while
// the window is held: the failure comes late but comes, by the write that
// would have the window written or by the close, and what fitted stays.
TEST_F(RealDisk, ADiskFilledWhileAWindowIsHeldFailsLateButFails) {
    testsupport::SmallDisk disk(4 * DiskCache::window);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    m.drives[0].volume = std::make_shared<HostVolume>(disk.path());
    std::vector<char> block(16384, 'x');

    Result h = createFile("A:LATE.BIN", 0);
    ASSERT_FALSE(h.carry);
    EXPECT_EQ(writeFile(h.value, block.data(), 16384).value, 16384);  // held
    fillDisk(disk / "FILLER");
    Result r{false, 16384};
    uint32_t accepted = 0;
    while (r.value == 16384 && accepted < 2 * DiskCache::window) {
        r = writeFile(h.value, block.data(), 16384);
        ASSERT_FALSE(r.carry);
        accepted += r.value;
    }
    EXPECT_EQ(r.value, 0);  // the write that found the window could not go out
    EXPECT_LT(fs::file_size(disk / "LATE.BIN"), DiskCache::window);
    EXPECT_EQ(fs::file_size(disk / "LATE.BIN") % 4096, 0u);  // whole blocks of what was written
    EXPECT_FALSE(closeFile(h.value).carry);

    fs::remove(disk / "FILLER");
    fs::remove(disk / "LATE.BIN");
    h = createFile("A:CLOSE.BIN", 0);
    ASSERT_FALSE(h.carry);
    EXPECT_EQ(writeFile(h.value, block.data(), 16384).value, 16384);
    fillDisk(disk / "FILLER");
    r = closeFile(h.value);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errDiskFull);
    EXPECT_EQ(m.files.find(h.value), nullptr);  // closed all the same
}

// A directory with no room for another file, as a full root: DOS refuses
// the new file with "access denied" (the converter's "Too many files"),
// and replaces a file that is there.
TEST_F(RealDisk, ADirectoryWithoutRoomForAnotherFileRefusesANewOne) {
    testsupport::SmallDisk disk(64 * 1024, 2);  // the root and one file
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    m.drives[0].volume = std::make_shared<HostVolume>(disk.path());
    Result h = createFile("A:ONLY.TXT", 0);
    ASSERT_FALSE(h.carry);
    closeFile(h.value);
    Result r = createFile("A:MORE.TXT", 0);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errAccessDenied);
    EXPECT_FALSE(fs::exists(disk / "MORE.TXT"));
    h = createFile("A:ONLY.TXT", 0);
    EXPECT_FALSE(h.carry);
    closeFile(h.value);
}

TEST_F(RealDisk, AReadOnlyFileSystemIsAWriteProtectedDisk) {
    testsupport::SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    m.drives[0].volume = std::make_shared<HostVolume>(disk.path());
    closeFile(createFile("A:OLD.TXT", 0).value);
    ASSERT_TRUE(disk.makeReadOnly());
    for (Result r : {createFile("A:NEW.TXT", 0), createFile("A:OLD.TXT", 0), openFile("A:OLD.TXT", openWrite)}) {
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.value, errWriteProtect);
    }
    Result h = openFile("A:OLD.TXT", openRead);
    EXPECT_FALSE(h.carry);
    closeFile(h.value);
}

}  // namespace

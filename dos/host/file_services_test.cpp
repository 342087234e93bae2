#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/machine.h"
#include "testsupport/small_disk.h"
#include "testsupport/pattern_bytes.h"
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

TEST_F(FileServices, BlanksInANameAreDroppedAsDosDropsThem) {
    closeFile(create("B: A B.T X "));
    EXPECT_EQ(hostNames("disk"), std::vector<std::string>{"AB.TX"});
    closeFile(open("AB.TX ", openRead));
    closeFile(open("B:AB .TX", openRead));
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

INSTANTIATE_TEST_SUITE_P(Dos, RefusedNames,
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
                                         RefusedName{"B:\x1b"
                                                     "X",
                                                     errFileNotFound, errPathNotFound},
                                         RefusedName{"B:A\tB", errFileNotFound, errPathNotFound},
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

// Another process's open of the file, made by a child on a machine of its
// own: its result, or -1 when the child could not tell.
int openInAnotherProcess(const std::string& directory, const char* name, uint8_t mode, bool create) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // A machine of the child's own; the parent's is left alone, since
        // its handles' descriptors are the parent's too.
        currentMachine = nullptr;
        Machine& m = firstMachine();
        m.drives[1].volume = std::make_shared<HostVolume>(directory);
        m.currentDrive = 1;
        Result r = create ? createFile(name, 0) : openFile(name, mode);
        _exit(r.carry ? r.value : 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Sharing between processes as DOS with file sharing has it: the modes
// hold as within one process, but compatibility mode keeps every other
// process out; a create of the file is an open for reading and writing
// in compatibility mode. Once the first closes, the second may open.
TEST_F(FileServices, SharingModesHoldBetweenProcesses) {
    struct Case {
        uint8_t first;
        int second;  // a mode, or a create
        bool allowed;
    };
    constexpr int aCreate = -1;
    const Case cases[] = {
        {openRead, openRead, false},               // compatibility is this process's alone
        {openRead | 0x20, openRead | 0x20, true},  // two converters reading one input
        {openRead | 0x20, openRead | 0x40, true},
        {openRead | 0x20, openReadWrite | 0x40, false},
        {openRead | 0x20, aCreate, false},
        {openRead | 0x40, openWrite | 0x40, true},
        {openRead | 0x30, openWrite | 0x40, true},
        {openRead | 0x30, openRead | 0x40, false},
        {openWrite | 0x40, openRead | 0x20, false},  // the newcomer denies what the first does
        {openWrite | 0x40, openRead | 0x40, true},
        {openRead | 0x10, openRead | 0x40, false},
        {openRead | 0x40, openRead, false},
        {openRead | 0x40, openRead | 0x40, true},
    };
    tree.file("disk/S.DAT", "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.first) << " then " << c.second);
        uint16_t first = open("S.DAT", c.first);
        int second = openInAnotherProcess(tree / "disk", "S.DAT", static_cast<uint8_t>(c.second), c.second == aCreate);
        EXPECT_EQ(second, c.allowed ? 0 : int{errSharingViolation});
        closeFile(first);
        EXPECT_EQ(openInAnotherProcess(tree / "disk", "S.DAT",
                                       static_cast<uint8_t>(c.second == aCreate ? openReadWrite : c.second), false),
                  0);
        EXPECT_EQ(tree.read("disk/S.DAT"), "kept");
    }
    // A file this process created is kept from the others until it is closed.
    uint16_t made = create("NEW.DAT");
    write(made, "mine");
    EXPECT_EQ(openInAnotherProcess(tree / "disk", "NEW.DAT", 0, true), errSharingViolation);
    EXPECT_EQ(openInAnotherProcess(tree / "disk", "NEW.DAT", openRead | 0x40, false), errSharingViolation);
    // Two handles of this process are still one process's.
    closeFile(open("NEW.DAT", openRead));
    closeFile(made);
    EXPECT_EQ(tree.read("disk/NEW.DAT"), "mine");
    EXPECT_EQ(openInAnotherProcess(tree / "disk", "NEW.DAT", openRead | 0x20, false), 0);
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
    EXPECT_EQ(writeFile(4, "x", 1).value, errInvalidFunction);    // no printer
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

using testsupport::patternBytes;

// Megabytes in the program's usual 16 KiB pieces and in odd ones, across
// buffer boundaries: the host file gets every byte, and reads give them back.
TEST_F(FileServices, ManyBuffersWrittenAndReadBackInPiecesOfAnySize) {
    std::string bytes = patternBytes(DiskCache::smallFile + 3 * DiskCache::bufferSize + 12345);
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

// Buffers written whole and the last one in part: the host file takes the
// room of its bytes and no more, so a drive's free space is what its files
// leave.
TEST_F(FileServices, WrittenBuffersTakeTheRoomOfTheirBytesOnly) {
    std::string bytes = patternBytes(DiskCache::smallFile + 2 * DiskCache::bufferSize + 12345);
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
// The position moved back over bytes written, some of them held by the
// disk cache, and from the end and the start: the bytes written there
// replace the old, reads go on from there, and the value is the low word
// of the new position.
TEST_F(FileServices, MovingThePositionRewritesAndRereads) {
    std::string bytes = patternBytes(DiskCache::smallFile + DiskCache::bufferSize + 70000);
    uint16_t h = create("M.DAT");
    for (size_t at = 0; at < bytes.size(); at += 16384) write(h, bytes.substr(at, 16384));
    Result r = moveFilePointer(h, seekFromHere, -128);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.value, static_cast<uint16_t>(bytes.size() - 128));
    write(h, std::string(128, 'x'));
    bytes.replace(bytes.size() - 128, 128, std::string(128, 'x'));
    EXPECT_EQ(moveFilePointer(h, seekFromEnd, -70000).value, static_cast<uint16_t>(bytes.size() - 70000));
    write(h, "end");
    bytes.replace(bytes.size() - 70000, 3, "end");
    EXPECT_EQ(moveFilePointer(h, seekFromStart, 5).value, 5);
    write(h, "start");
    bytes.replace(5, 5, "start");
    EXPECT_TRUE(moveFilePointer(h, seekFromHere, -11).carry);  // before the file's start
    EXPECT_FALSE(closeFile(h).carry);
    EXPECT_TRUE(tree.read("disk/M.DAT") == bytes);
    h = open("M.DAT", openRead);
    char buffer[5];
    readFile(h, buffer, 5);
    EXPECT_FALSE(moveFilePointer(h, seekFromStart, static_cast<int32_t>(bytes.size() - 3)).carry);
    EXPECT_EQ(readAll(h), bytes.substr(bytes.size() - 3));
    EXPECT_EQ(moveFilePointer(99, seekFromStart, 0).value, errInvalidHandle);
    closeFile(h);
    EXPECT_EQ(called(0x2142), 6u);
}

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

// The same with buffers on their way: one being written and one held, one
// taken and the next two being read ahead (a write lands where the
// program's reads stopped, within the first buffer or the second).
TEST_F(FileServices, HandlesOfOneFileSeeOneFileWhileTheWorkerWorks) {
    std::string big = patternBytes(DiskCache::smallFile + 3 * DiskCache::bufferSize + 100);
    uint16_t writer = create("A:TWO.DAT");
    for (size_t at = 0; at < big.size(); at += 16384) write(writer, big.substr(at, 16384));
    uint16_t reader = open("B:TWO.DAT", openRead);
    EXPECT_TRUE(readAll(reader) == big);
    closeFile(reader);
    closeFile(writer);

    for (size_t stop : {size_t{16384}, DiskCache::bufferSize + 16384}) {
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
// grows, through another handle or from outside: nothing that the buffers
// read ahead found is lost or read twice, at every place of the end
// against the buffers.
TEST_F(FileServices, AReaderAtTheEndReadsWhatTheFileGainsLater) {
    const size_t w = DiskCache::bufferSize;
    const size_t small = DiskCache::smallFile;
    for (size_t size : {w / 2, w + w / 2, small + w / 2, small + w, small + w + w / 2, small + 5 * w + 100}) {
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

// A disk with room for a buffer when it began, filled by someone else while
// the buffer is held: the failure comes late but comes, by the write that
// would have the buffer written or by the close, and what fitted stays.
TEST_F(RealDisk, ADiskFilledWhileABufferIsHeldFailsLateButFails) {
    constexpr size_t small = DiskCache::smallFile;
    testsupport::SmallDisk disk(small + 4 * DiskCache::bufferSize);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    m.drives[0].volume = std::make_shared<HostVolume>(disk.path());
    std::vector<char> block(16384, 'x');
    // The first MiBs of a file go out at once: the buffers begin after them.
    auto createPastTheSmallPart = [&](const char* name) {
        Result h = createFile(name, 0);
        EXPECT_FALSE(h.carry);
        for (size_t at = 0; at < small; at += block.size()) writeFile(h.value, block.data(), 16384);
        return h;
    };

    Result h = createPastTheSmallPart("A:LATE.BIN");
    EXPECT_EQ(writeFile(h.value, block.data(), 16384).value, 16384);  // held
    fillDisk(disk / "FILLER");
    Result r{false, 16384};
    uint32_t accepted = 0;
    while (r.value == 16384 && accepted < 2 * DiskCache::bufferSize) {
        r = writeFile(h.value, block.data(), 16384);
        ASSERT_FALSE(r.carry);
        accepted += r.value;
    }
    EXPECT_EQ(r.value, 0);  // the write that found the buffer could not go out
    EXPECT_GE(fs::file_size(disk / "LATE.BIN"), small);
    EXPECT_LT(fs::file_size(disk / "LATE.BIN"), small + DiskCache::bufferSize);
    EXPECT_EQ(fs::file_size(disk / "LATE.BIN") % 4096, 0u);  // whole blocks of what was written
    EXPECT_FALSE(closeFile(h.value).carry);

    fs::remove(disk / "FILLER");
    fs::remove(disk / "LATE.BIN");
    h = createPastTheSmallPart("A:CLOSE.BIN");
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

// --- canonical names (60h) and the current directory (47h) ----------------------

struct CanonicalCase {
    const char* path;
    const char* canonical;  // or the error
    uint16_t error = 0;
};

TEST_F(FileServices, CanonicalNamesAreOneForEverySpellingOfAFile) {
    tree.file("disk/SUB/X.COM", "x");
    tree.file("other/DIR/X.COM", "x");
    m.drives[2].currentDirectory = "DIR";
    m.drives[3].volume = std::make_shared<HostVolume>(tree / "disk");  // another mount of A's directory
    const CanonicalCase cases[] = {
        // A and B are mounted on one directory: its files are named on A.
        {"TEST.BIN", "A:\\TEST.BIN"},
        {"b:\\test.bin", "A:\\TEST.BIN"},
        {"B:.\\TEST.BIN", "A:\\TEST.BIN"},
        {"B:/SUB/../TEST.BIN", "A:\\TEST.BIN"},
        {"B:TEST.BIN ", "A:\\TEST.BIN"},
        {" B: TE ST.BIN", "A:\\TEST.BIN"},
        {"B:TEST.BINX", "A:\\TEST.BIN"},
        {"B:TESTFILE1.BIN", "A:\\TESTFILE.BIN"},
        {"B:TEST.", "A:\\TEST"},
        {"D:TEST.BIN", "A:\\TEST.BIN"},
        {"B:SUB\\X.COM", "A:\\SUB\\X.COM"},
        {"B:TES?.BIN", "A:\\TES?.BIN"},
        {"B:", "A:\\"},
        // C has a directory of its own and a current directory below its root.
        {"C:X.COM", "C:\\DIR\\X.COM"},
        {"C:..\\X.COM", "C:\\X.COM"},
        {"C:\\DIR\\X.COM", "C:\\DIR\\X.COM"},
        {"Q:X.COM", "", errInvalidDrive},
        {"B:NOSUCH\\X.COM", "", errPathNotFound},
    };
    for (const CanonicalCase& c : cases) {
        char canonical[128] = "unchanged";
        Result r = canonicalName(c.path, canonical);
        EXPECT_EQ(r.carry, c.error != 0) << c.path;
        if (c.error) {
            EXPECT_EQ(r.value, c.error) << c.path;
        } else {
            EXPECT_STREQ(canonical, c.canonical) << c.path;
        }
    }
}

TEST_F(FileServices, TheCurrentDirectoryOfADrive) {
    tree.file("other/DIR/DEEP/X.COM", "x");
    m.drives[2].currentDirectory = "DIR\\DEEP";
    char path[64] = "unchanged";
    EXPECT_FALSE(getCurrentDirectory(3, path).carry);
    EXPECT_STREQ(path, "DIR\\DEEP");
    EXPECT_FALSE(getCurrentDirectory(0, path).carry);  // B, the current drive
    EXPECT_STREQ(path, "");
    Result r = getCurrentDirectory(17, path);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errInvalidDrive);
}

}  // namespace

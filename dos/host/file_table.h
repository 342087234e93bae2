// The system's table of open file handles: DOS's twenty per program, the
// first five taken by the standard devices. A handle on a file holds the
// host descriptor and what sharing checks need: the open mode and the host
// file's identity, so that two names reaching one host file are one file.
// Other processes on the host are held to the handles' sharing modes by
// open file description locks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "dos/dos.h"
#include "dos/host/disk_cache.h"

namespace dos::host {

constexpr int handleCount = 20;
constexpr int standardHandles = 5;  // input, output, error, auxiliary, printer

struct OpenFile {
    enum Kind : uint8_t { closed, device, file };
    Kind kind = closed;
    int fd = -1;
    uint8_t access = openRead;
    uint8_t sharing = openShareCompatibility;
    dev_t hostDevice = 0;
    ino_t hostInode = 0;
    int drive = 0;          // 0 is A
    std::string directory;  // the DOS directory the file is in
    bool written = false;   // its directory entry is out of date
    DiskCache cache;
};

// What this process's handles on one host file do and deny, shown to other
// processes as open file description locks held on one descriptor of its
// own (file_table.cpp).
struct SharedFile {
    dev_t hostDevice = 0;
    ino_t hostInode = 0;
    int fd = -1;
    uint8_t marks = 0;  // the locks held
};

struct FileTable {
    OpenFile handles[handleCount];
    SharedFile shared[handleCount];

    FileTable();
    ~FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // The lowest free handle, or -1 when all twenty are in use.
    int freeHandle() const;
    // The open file of a handle, or null when the handle is not open.
    OpenFile* find(uint16_t handle);
    // Whether another open of the host file (device, inode) with this
    // access and sharing may stand beside the opens already there.
    bool sharingAllows(dev_t device, ino_t inode, uint8_t access, uint8_t sharing) const;
    // The same for the opens of other processes, as DOS with file sharing
    // judges them (compatibility mode denies every other process); when it
    // may, what the open does and denies is shown to them until
    // `unshare`. `fd` is the open host file, not yet in the table.
    bool shareWithOtherProcesses(int fd, dev_t device, ino_t inode, uint8_t access, uint8_t sharing);
    // After a handle on the host file closed: other processes are shown
    // only what the handles left on it do and deny.
    void unshare(dev_t device, ino_t inode);
    // Before a handle reads or writes: every other handle on its host file
    // writes what it holds and gives back what it read ahead, so that the
    // handles of one file see one file.
    void settleOthers(const OpenFile& open);
    // What DOS does for a program that ends: every handle closed, what it
    // held written first.
    void closeAll();
};

}  // namespace dos::host

#include "dos/host/file_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace dos::host {

namespace {

// Read-write access equals neither constant, so it counts as reading and as writing.
bool reads(uint8_t access) { return access != openWrite; }
bool writes(uint8_t access) { return access != openRead; }

// Whether an open in `sharing` mode keeps others from `access`.
bool denies(uint8_t sharing, uint8_t access) {
    switch (sharing) {
        case openShareDenyAll:
            return true;
        case openShareDenyWrite:
            return writes(access);
        case openShareDenyRead:
            return reads(access);
        default:
            return false;
    }
}

// Between processes each mark is a read lock on one byte far beyond any
// DOS file's end: what an open does (reads, writes) and what it denies
// others. Read locks stand beside each other; an open is refused when
// another process holds the mark opposite one of its own.
enum Mark : uint8_t { marksReading = 1, marksWriting = 2, deniesReading = 4, deniesWriting = 8 };
constexpr off_t markBase = off_t{1} << 62;

uint8_t marksOf(uint8_t access, uint8_t sharing) {
    uint8_t marks = 0;
    if (reads(access)) marks |= marksReading;
    if (writes(access)) marks |= marksWriting;
    // Compatibility mode keeps every other process out, as under SHARE.
    if (sharing == openShareCompatibility || sharing == openShareDenyAll) marks |= deniesReading | deniesWriting;
    if (sharing == openShareDenyRead) marks |= deniesReading;
    if (sharing == openShareDenyWrite) marks |= deniesWriting;
    return marks;
}

uint8_t opposite(uint8_t mark) {
    switch (mark) {
        case marksReading:
            return deniesReading;
        case marksWriting:
            return deniesWriting;
        case deniesReading:
            return marksReading;
        default:
            return marksWriting;
    }
}

off_t markByte(uint8_t mark) { return markBase + __builtin_ctz(mark); }

// Sets or clears the marks' locks; false when the file system keeps none.
bool lockMarks(int fd, uint8_t marks, short type) {
    for (uint8_t mark = 1; mark <= deniesWriting; mark = static_cast<uint8_t>(mark << 1)) {
        if (!(marks & mark)) continue;
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = markByte(mark);
        lock.l_len = 1;
        if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return false;
    }
    return true;
}

// Whether another open file description holds the mark.
bool heldElsewhere(int fd, uint8_t mark) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = markByte(mark);
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// A descriptor of the host file that can hold read locks: the open's own
// description where it reads, else the file opened again for reading.
int lockingDescriptor(int fd, uint8_t access) {
    if (reads(access)) return fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

bool FileTable::shareWithOtherProcesses(int fd, dev_t device, ino_t inode, uint8_t access, uint8_t sharing) {
    SharedFile* file = nullptr;
    for (SharedFile& s : shared)
        if (s.fd >= 0 && s.hostDevice == device && s.hostInode == inode) file = &s;
    bool made = false;
    if (!file) {
        for (SharedFile& s : shared)
            if (s.fd < 0 && !file) file = &s;
        if (!file) return true;  // more host files than handles cannot be open
        int holder = lockingDescriptor(fd, access);
        if (holder < 0) return true;  // cannot be shown: the open stands as within one process
        *file = SharedFile{device, inode, holder, 0};
        made = true;
    }
    uint8_t marks = marksOf(access, sharing);
    uint8_t added = static_cast<uint8_t>(marks & ~file->marks);
    // Set first, then looked for on the other side: of two processes that
    // open at once, neither misses the other.
    bool kept = lockMarks(file->fd, added, F_RDLCK);
    bool refused = false;
    for (uint8_t mark = 1; kept && mark <= deniesWriting; mark = static_cast<uint8_t>(mark << 1))
        if ((marks & mark) && heldElsewhere(file->fd, opposite(mark))) refused = true;
    if (!kept || refused) {
        lockMarks(file->fd, added, F_UNLCK);
        if (made) {
            ::close(file->fd);
            *file = SharedFile{};
        }
        return !refused;  // a file system without these locks lets the open stand
    }
    file->marks |= marks;
    return true;
}

void FileTable::unshare(dev_t device, ino_t inode) {
    for (SharedFile& file : shared) {
        if (file.fd < 0 || file.hostDevice != device || file.hostInode != inode) continue;
        uint8_t marks = 0;
        for (const OpenFile& open : handles)
            if (open.kind == OpenFile::file && open.hostDevice == device && open.hostInode == inode)
                marks |= marksOf(open.access, open.sharing);
        if (marks == 0) {
            ::close(file.fd);
            file = SharedFile{};
        } else {
            lockMarks(file.fd, static_cast<uint8_t>(file.marks & ~marks), F_UNLCK);
            file.marks = marks;
        }
    }
}

FileTable::FileTable() {
    for (int h = 0; h < standardHandles; ++h) handles[h].kind = OpenFile::device;
}

FileTable::~FileTable() { closeAll(); }

int FileTable::freeHandle() const {
    for (int h = 0; h < handleCount; ++h)
        if (handles[h].kind == OpenFile::closed) return h;
    return -1;
}

OpenFile* FileTable::find(uint16_t handle) {
    // Device slots are found too, and their fd is -1.
    if (handle >= handleCount || handles[handle].kind == OpenFile::closed) return nullptr;
    return &handles[handle];
}

bool FileTable::sharingAllows(dev_t device, ino_t inode, uint8_t access, uint8_t sharing) const {
    for (const OpenFile& open : handles) {
        if (open.kind != OpenFile::file || open.hostDevice != device || open.hostInode != inode) continue;
        // Compatibility mode goes only with itself, as under SHARE.
        bool oldCompatible = open.sharing == openShareCompatibility;
        bool newCompatible = sharing == openShareCompatibility;
        if (oldCompatible || newCompatible) {
            if (oldCompatible && newCompatible) continue;
            return false;
        }
        // Checked both ways: an open that denies writing refuses a new writer, and a new open that
        // denies writing is refused beside an existing writer.
        if (denies(open.sharing, access) || denies(sharing, open.access)) return false;
    }
    return true;
}

void FileTable::settleOthers(const OpenFile& open) {
    for (OpenFile& other : handles) {
        // The handle itself is known by address, so `open` must be the table's own entry, not a
        // copy.
        if (&other == &open || other.kind != OpenFile::file || other.cache.mode == DiskCache::idle) continue;
        if (other.hostDevice != open.hostDevice || other.hostInode != open.hostInode) continue;
        if (int error = settleCache(other.fd, other.cache)) other.cache.lateError = error;
    }
}

void FileTable::closeAll() {
    for (OpenFile& open : handles) {
        if (open.kind == OpenFile::file) {
            settleCache(open.fd, open.cache);
            ::close(open.fd);
        }
        open = OpenFile{};
    }
    for (SharedFile& file : shared) {
        if (file.fd >= 0) ::close(file.fd);
        file = SharedFile{};
    }
    for (int h = 0; h < standardHandles; ++h) handles[h].kind = OpenFile::device;
}

}  // namespace dos::host

/*
 * Keeps a fixed array of slots in which a slot's kind tells whether it is free, a device or a host
 * file. Finding a free handle reserves nothing: the slot stays free until its kind is set. Sharing
 * checks and cache settling scan the array for file slots with the same host device and inode.
 */
#include "dos/host/file_table.h"

#include <unistd.h>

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

}  // namespace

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
            // Settling needs the descriptor, so it comes before the close.
            settleCache(open.fd, open.cache);
            ::close(open.fd);
        }
        open = OpenFile{};
    }
    for (int h = 0; h < standardHandles; ++h) handles[h].kind = OpenFile::device;
}

}  // namespace dos::host

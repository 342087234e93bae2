// The disk cache of one open host file: a program's reads and writes of a
// few KiB become host reads and writes of a window of a MiB, which the host
// handles far faster than many small ones, and the file's channel makes
// them beside the program, as a caching controller does.
//
// Reads are taken two windows ahead, the next ones read side by side
// while the program takes the last. Writes are held back until the window
// is full (it is then written, behind at most one other, while the next
// one fills), the handle reads or is closed, or another handle uses the
// file, but only in a window that the disk had room for when it began, and
// never for a process with a file size limit: a small or nearly full disk
// is written through, so the write that fills it is still the one that
// meets the full disk. Only a disk that someone else fills while a window
// is held is met late, by a later write or the close, which then report
// it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dos::host {

// What a host transfer did: the bytes moved, and 0 or the errno value that
// stopped it.
struct Transfer {
    size_t done;
    int error;
};

// The windows of a cache and the file's channel, which makes the
// transfers beside the program (disk_cache.cpp).
struct CacheWindows;
struct DropWindows {
    void operator()(CacheWindows* windows) const;  // waits for the channel and ends it
};

struct DiskCache {
    static constexpr size_t window = size_t{1} << 20;

    enum Mode : uint8_t { idle, readingAhead, holdingWrites };
    Mode mode = idle;
    size_t taken = 0;   // reading ahead: the bytes of the current window given to the program
    size_t filled = 0;  // reading ahead: the bytes read into it; holding writes: the bytes held there
    off_t windowEnd = 0;  // reading ahead: the place in the file where the current window ends
    int lateError = 0;  // a held window that failed when another handle had it written
    bool jobGiven = false;  // the channel has a job of this cache, not yet taken back
    std::unique_ptr<CacheWindows, DropWindows> windows;  // made on first use
};

// Makes the windows of `files` caches now; caches take them first and give
// them back when they end. Throws std::bad_alloc when the memory is not
// there.
void reserveCacheWindows(int files);

// Reads up to `count` bytes at the program's position; fewer at the end of
// the file.
Transfer cachedRead(int fd, DiskCache& cache, void* buffer, size_t count);
// Writes `count` bytes at the program's position. A full disk (ENOSPC,
// EDQUOT, EFBIG) shows in a short `done` with its error; so does a late
// error of the window held before.
Transfer cachedWrite(int fd, DiskCache& cache, const void* buffer, size_t count);
// Writes what is held, waits for the channel and gives back what was
// read ahead, leaving the host file and its position as the program sees
// them; 0 or an errno value.
int settleCache(int fd, DiskCache& cache);
// Whether a full disk stopped the transfer.
bool isDiskFull(int error);

}  // namespace dos::host

// The disk cache of one open host file: a program's reads and writes of a
// few KiB become host reads and writes of a buffer of a MiB, which the host
// handles far faster than many small ones, and the file's worker thread
// makes them beside the program, as a caching controller does.
//
// Reads are queued two buffers ahead while the program takes the current
// one. Writes are held until the buffer is full (it is then written, behind
// at most one other, while the next one fills), the handle reads or is
// closed, or another handle uses the file, but only in a buffer that the
// disk had room for when it began, and never for a process with a file size
// limit: a small or nearly full disk is written through, so the write that
// fills it is still the one that meets the full disk. Only a disk that
// someone else fills while a buffer is held is met late, by a later write
// or the close, which then report it.
//
// A small file (its rest to read, or the first MiBs a handle writes) goes
// straight through, with no buffers: bringing them into memory would cost
// more than its few host calls save. A worker is started only where a
// processor is left for it beside the program's thread (sched_getaffinity);
// without one, the writes are made at once on the program's thread from
// one buffer, and each buffer is read as the program comes to it.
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

// The host calls a disk cache makes, behind one interface so that a test
// can make them fail (an I/O error, a short write, a full disk, one
// processor) on an ordinary file. Each returns as the system call does, -1
// with errno set when it fails.
class DiskCalls {
public:
    virtual ~DiskCalls() = default;
    virtual ssize_t read(int fd, void* bytes, size_t count);
    virtual ssize_t readAt(int fd, void* bytes, size_t count, off_t at);
    virtual ssize_t write(int fd, const void* bytes, size_t count);
    virtual off_t seek(int fd, off_t offset, int whence);
    virtual off_t fileSize(int fd);
    // Reserves the file's blocks from `at` on without changing its size;
    // where the host cannot, the write alone meets what the disk says.
    virtual void reserve(int fd, off_t at, size_t count);
    // Whether `count` bytes may be held for the file: the disk has that
    // much room and no file size limit could stop them.
    virtual bool roomFor(int fd, size_t count);
    // The processors this process may run on.
    virtual int processors();
};

// The host's own calls.
DiskCalls& hostDiskCalls();

// The buffers of a cache and the file's worker (disk_cache.cpp).
struct CacheBuffers;
struct ReleaseBuffers {
    void operator()(CacheBuffers* buffers) const;  // waits for the worker and ends it
};

struct DiskCache {
    static constexpr size_t bufferSize = size_t{1} << 20;
    // A file this small is read and written through: bringing the
    // buffers into memory would cost more than its few host calls.
    static constexpr size_t smallFile = 4 * bufferSize;

    enum Mode : uint8_t { idle, readingAhead, holdingWrites };
    Mode mode = idle;
    size_t taken = 0;            // reading ahead: the bytes of the current buffer given to the program
    size_t filled = 0;           // reading ahead: the bytes read into it; holding writes: the bytes held there
    off_t bufferEnd = 0;         // reading ahead: the place in the file where the current buffer ends
    int lateError = 0;           // a held buffer that failed when another handle had it written
    size_t writtenThrough = 0;   // the bytes written through so far
    size_t readThroughLeft = 0;  // a small file's bytes the handle may read through without asking
    bool jobsQueued = false;     // the cache has jobs queued and not yet released
    DiskCalls* calls = &hostDiskCalls();
    std::unique_ptr<CacheBuffers, ReleaseBuffers> buffers;  // made on first use
};

// Makes the buffers of `files` caches now; caches take them first and give
// them back when they end. Throws std::bad_alloc when the memory is not
// there.
void reserveCacheBuffers(int files);

// Reads up to `count` bytes at the program's position; fewer at the end of
// the file.
Transfer cachedRead(int fd, DiskCache& cache, void* buffer, size_t count);
// Writes `count` bytes at the program's position. A full disk (ENOSPC,
// EDQUOT, EFBIG) shows in a short `done` with its error; so does a late
// error of the buffer held before.
Transfer cachedWrite(int fd, DiskCache& cache, const void* buffer, size_t count);
// Writes what is held, waits for the worker and gives back what was read
// ahead, leaving the host file and its position as the program sees them;
// 0 or an errno value.
int settleCache(int fd, DiskCache& cache);
// Whether a full disk stopped the transfer.
bool isDiskFull(int error);

}  // namespace dos::host

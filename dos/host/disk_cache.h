// The disk cache of one open host file: a program's reads and writes of a
// few KiB become host reads and writes of a window of a MiB, which the host
// handles far faster than many small ones, and the disk's controller makes
// them beside the program, as a caching controller does.
//
// Reads are taken a window ahead, the next window read while the program
// takes the last. Writes are held back until the window is full (it is then
// written while the next one fills), the handle reads or is closed, or
// another handle uses the file, but only in a window that the disk had room
// for when it began, and never for a process with a file size limit: a
// small or nearly full disk is written through, so the write that fills it
// is still the one that meets the full disk. Only a disk that someone else
// fills while a window is held is met late, by a later write or the close,
// which then report it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace dos::host {

// What a host transfer did: the bytes moved, and 0 or the errno value that
// stopped it.
struct Transfer {
    size_t done;
    int error;
};

// A transfer that the controller makes beside the program.
struct ControllerJob {
    int fd = -1;
    bool writing = false;
    uint8_t* bytes = nullptr;
    size_t count = 0;
    Transfer result{0, 0};
    bool finished = true;  // the controller's to set, under its lock
};

struct DiskCache {
    static constexpr size_t window = size_t{1} << 20;

    enum Mode : uint8_t { idle, readingAhead, holdingWrites };
    Mode mode = idle;
    size_t taken = 0;   // reading ahead: the bytes of `current` given to the program
    size_t filled = 0;  // reading ahead: the bytes read into `current`; holding writes: the bytes held there
    int lateError = 0;  // a held window that failed when another handle had it written
    bool jobGiven = false;  // the controller has a job of this cache, not yet taken back

    // Made on first use; kept in one place while the controller works with it.
    // Page-aligned: the host copies into and out of aligned memory several
    // times faster.
    static constexpr std::align_val_t alignment{4096};
    struct FreeAligned {
        void operator()(uint8_t* p) const { ::operator delete[](p, alignment); }
    };
    struct Windows {
        std::unique_ptr<uint8_t[], FreeAligned> storage;
        uint8_t* current;  // the program's window
        uint8_t* other;    // the controller's: being written out or read ahead
        ControllerJob job;
    };
    std::unique_ptr<Windows> windows;
};

// Reads up to `count` bytes at the program's position; fewer at the end of
// the file.
Transfer cachedRead(int fd, DiskCache& cache, void* buffer, size_t count);
// Writes `count` bytes at the program's position. A full disk (ENOSPC,
// EDQUOT, EFBIG) shows in a short `done` with its error; so does a late
// error of the window held before.
Transfer cachedWrite(int fd, DiskCache& cache, const void* buffer, size_t count);
// Writes what is held, waits for the controller and gives back what was
// read ahead, leaving the host file and its position as the program sees
// them; 0 or an errno value.
int settleCache(int fd, DiskCache& cache);
// Whether a full disk stopped the transfer.
bool isDiskFull(int error);

}  // namespace dos::host

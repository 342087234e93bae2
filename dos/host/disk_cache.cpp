#include "dos/host/disk_cache.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <new>
#include <thread>
#include <utility>

namespace dos::host {

namespace {

// Moves `count` bytes between the file and memory in as many calls as it
// takes: a read stops at the end of the file, and a write that moves
// nothing has found the disk full.
Transfer transferAll(int fd, bool writing, uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = writing ? ::write(fd, bytes + done, count - done) : ::read(fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            return {done, writing ? ENOSPC : 0};
        } else if (errno != EINTR) {
            return {done, errno};
        }
    }
    return {done, 0};
}

Transfer writeAll(int fd, const uint8_t* bytes, size_t count) {
    return transferAll(fd, true, const_cast<uint8_t*>(bytes), count);
}
Transfer readAll(int fd, uint8_t* bytes, size_t count) { return transferAll(fd, false, bytes, count); }

// --- the channel ---------------------------------------------------------------

// A file's channel: one thread that makes the cache's transfers, one at a
// time, while the program goes on. Each open file has its own, so the input
// is read ahead while the output is written.
struct Job {
    int fd = -1;
    bool writing = false;
    uint8_t* bytes = nullptr;
    size_t count = 0;
    Transfer result{0, 0};
};

// Page-aligned: the host copies into and out of aligned memory several
// times faster.
constexpr std::align_val_t pageAlignment{4096};

}  // namespace

struct CacheWindows {
    uint8_t* storage;
    uint8_t* current;  // the program's window
    uint8_t* other;    // the channel's: being written out or read ahead

    std::mutex lock;
    std::condition_variable work;
    std::condition_variable finished;
    Job job;
    bool given = false;  // `job` is the channel's until it has finished
    bool ending = false;
    std::thread channel;

    CacheWindows() {
        storage = static_cast<uint8_t*>(::operator new[](2 * DiskCache::window, pageAlignment));
        current = storage;
        other = storage + DiskCache::window;
        // Signals stay with the program's thread.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        try {
            channel = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): the transfers are made
            // at once instead.
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    ~CacheWindows() {
        {
            std::unique_lock<std::mutex> hold(lock);
            finished.wait(hold, [this] { return !given; });
            ending = true;
        }
        work.notify_one();
        if (channel.joinable()) channel.join();
        ::operator delete[](storage, pageAlignment);
    }

    void run() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            work.wait(hold, [this] { return given || ending; });
            if (ending) return;
            Job j = job;
            hold.unlock();
            j.result = transferAll(j.fd, j.writing, j.bytes, j.count);
            hold.lock();
            job.result = j.result;
            given = false;
            finished.notify_one();
        }
    }
};

void DropWindows::operator()(CacheWindows* windows) const { delete windows; }

namespace {

void give(int fd, DiskCache& cache, bool writing, size_t count) {
    CacheWindows& w = *cache.windows;
    cache.jobGiven = true;
    if (!w.channel.joinable()) {
        w.job = Job{fd, writing, w.other, count, transferAll(fd, writing, w.other, count)};
        return;
    }
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.job = Job{fd, writing, w.other, count, {0, 0}};
        w.given = true;
    }
    w.work.notify_one();
}

// Waits for the cache's job, if it has one, and gives its outcome.
Transfer take(DiskCache& cache) {
    if (!cache.jobGiven) return {0, 0};
    cache.jobGiven = false;
    CacheWindows& w = *cache.windows;
    std::unique_lock<std::mutex> hold(w.lock);
    w.finished.wait(hold, [&w] { return !w.given; });
    return w.job.result;
}

// --- the cache -------------------------------------------------------------------

// Whether a window may be held from the file's position: the disk has room
// for it twice over (its own blocks and whatever the file system needs to
// place them) beside a window still being written, and no file size limit
// could stop it.
bool roomForWindow(int fd, bool windowBeingWritten) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    struct statvfs disk;
    if (fstatvfs(fd, &disk) != 0 || disk.f_frsize == 0) return false;
    size_t needed = (windowBeingWritten ? 3 : 2) * DiskCache::window;
    return disk.f_bavail > needed / disk.f_frsize;
}

uint8_t* currentWindow(DiskCache& cache) {
    if (!cache.windows) cache.windows.reset(new CacheWindows);
    return cache.windows->current;
}

void swapWindows(DiskCache& cache) { std::swap(cache.windows->current, cache.windows->other); }

int giveBackReadAhead(int fd, DiskCache& cache) {
    size_t unread = cache.filled - cache.taken;
    if (cache.jobGiven) unread += take(cache).done;
    cache.mode = DiskCache::idle;
    cache.filled = cache.taken = 0;
    return unread > 0 && lseek(fd, -static_cast<off_t>(unread), SEEK_CUR) < 0 ? errno : 0;
}

}  // namespace

bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

int settleCache(int fd, DiskCache& cache) {
    if (cache.mode == DiskCache::readingAhead) return giveBackReadAhead(fd, cache);
    Transfer out = take(cache);
    if (cache.mode == DiskCache::holdingWrites) {
        // Behind a window that failed, this one is not written either.
        if (!out.error) out = writeAll(fd, cache.windows->current, cache.filled);
        cache.mode = DiskCache::idle;
        cache.filled = 0;
    }
    return out.error;
}

Transfer cachedRead(int fd, DiskCache& cache, void* buffer, size_t count) {
    if (cache.mode != DiskCache::readingAhead) {
        if (int error = settleCache(fd, cache)) return {0, error};
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (cache.mode == DiskCache::readingAhead && cache.taken < cache.filled) {
            size_t n = std::min(count - done, cache.filled - cache.taken);
            std::memcpy(out + done, cache.windows->current + cache.taken, n);
            cache.taken += n;
            done += n;
            continue;
        }
        Transfer t;
        if (cache.jobGiven) {  // the next window, read ahead
            t = take(cache);
            swapWindows(cache);
        } else if (count - done >= DiskCache::window) {  // a read as large goes straight to the program
            cache.mode = DiskCache::idle;
            t = readAll(fd, out + done, count - done);
            return {done + t.done, t.error};
        } else {
            t = readAll(fd, currentWindow(cache), DiskCache::window);
        }
        cache.mode = t.done > 0 ? DiskCache::readingAhead : DiskCache::idle;
        cache.filled = t.done;
        cache.taken = 0;
        if (t.error) return {done, t.error};
        if (t.done == 0) break;  // the end of the file
        if (t.done == DiskCache::window) give(fd, cache, false, DiskCache::window);
    }
    return {done, 0};
}

Transfer cachedWrite(int fd, DiskCache& cache, const void* buffer, size_t count) {
    if (int error = cache.lateError) {
        cache.lateError = 0;
        return {0, error};
    }
    if (cache.mode == DiskCache::readingAhead) {
        if (int error = giveBackReadAhead(fd, cache)) return {0, error};
    }
    if (cache.mode == DiskCache::holdingWrites) {
        if (cache.filled + count <= DiskCache::window) {
            std::memcpy(cache.windows->current + cache.filled, buffer, count);
            cache.filled += count;
            return {count, 0};
        }
        // The window is full: it is written while the next one fills, once
        // the one before it is out.
        Transfer before = take(cache);
        size_t full = cache.filled;
        cache.mode = DiskCache::idle;
        cache.filled = 0;
        if (before.error) return {0, before.error};
        swapWindows(cache);
        give(fd, cache, true, full);
    }
    if (count < DiskCache::window && roomForWindow(fd, cache.jobGiven)) {
        std::memcpy(currentWindow(cache), buffer, count);
        cache.mode = DiskCache::holdingWrites;
        cache.filled = count;
        return {count, 0};
    }
    // Written through, after what went before.
    if (int error = take(cache).error) return {0, error};
    return writeAll(fd, static_cast<const uint8_t*>(buffer), count);
}

}  // namespace dos::host

#include "dos/host/disk_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "dos/host/channel.h"

namespace dos::host {

namespace {

// Moves `count` bytes between the file and memory in as many calls as it
// takes, at the file's position or, for a read, at `at` when that is not
// negative, the position left as it is (two channels read their windows
// side by side): a read stops at the end of the file, and a write that
// moves nothing has found the disk full.
Transfer transferAll(int fd, bool writing, uint8_t* bytes, size_t count, off_t at = -1) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = writing   ? ::write(fd, bytes + done, count - done)
                    : at >= 0 ? ::pread(fd, bytes + done, count - done, at + static_cast<off_t>(done))
                              : ::read(fd, bytes + done, count - done);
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
Transfer readAt(int fd, uint8_t* bytes, size_t count, off_t at) { return transferAll(fd, false, bytes, count, at); }

// A window written at the file's position, its blocks first reserved in
// one call: the host file system then finds them in place instead of
// reserving them one by one as the bytes come, which is much of a large
// write's time. Only the window's own bytes are reserved, so the file
// takes no more room than before. Where the call cannot reserve them (no
// such call there, no room), the write alone meets what the disk says.
Transfer writeWindow(int fd, const uint8_t* bytes, size_t count) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) fallocate(fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(count));
    return writeAll(fd, bytes, count);
}

// --- the channel ---------------------------------------------------------------

// A file's channel: a thread that makes the cache's transfers while the
// program goes on. Each open file has its own, so the input is read ahead
// while the output is written. Jobs queue up, so that the channel goes
// from one to the next without waiting for the program to hand it over:
// full windows behind the one being written, and two windows read ahead.
// Writes are made one after the other at the file's position; reads each
// at their own place, and a file whose program has had to wait for a
// window read ahead has a second channel, so that its two windows are read
// side by side: a host read is mostly the copy out of the host's own
// cache, and two processors copy twice as fast as one. A program slower
// than one channel has no use for the second.
struct Job {
    int fd = -1;
    bool writing = false;
    uint8_t* bytes = nullptr;
    size_t count = 0;
    off_t at = 0;         // reading: the place in the file
    Transfer made{0, 0};  // what it did, once made
    bool ready = false;   // made
};

constexpr int channelCount = 2;

// Page-aligned: the host copies into and out of aligned memory several
// times faster.
constexpr std::align_val_t pageAlignment{4096};

// The windows of a cache, used in turn: the program's and as many given to
// the channel as fit behind it, two read ahead or written behind.
constexpr int windowCount = 3;

// Once a cache writes a whole window, the windows after the program's
// first are brought into memory by the channel while it has nothing to
// do, this much at a time, so that the program's own copies into them
// meet no page faults (slow under a hypervisor) and the channel still
// takes a job up soon. A cache that reads has its windows faulted in by
// the channel's reads; one that never fills a window needs no more.
constexpr size_t preparedStep = size_t{64} << 10;

// A channel that has made its jobs looks for the next one this often for
// a while before it sleeps (`waitForWork`): the program gives the next one
// within a few hundred microseconds while it works through a file, and
// waking the channel would cost a tenth of its time over a large file,
// where a look costs the channel a timer.
constexpr std::chrono::microseconds lookEvery{50};
constexpr std::chrono::microseconds lookFor{500};

// The windows' storage made when the machine starts, not in use now: as
// DOS makes its buffers when it boots, so a run short of memory learns it
// before it has made any file. A cache that ends gives its storage back
// here, up to the count made. Never destroyed, so that it is all still
// reachable when the process ends.
std::vector<uint8_t*>& reservedStorage = *new std::vector<uint8_t*>;
size_t reservedCount = 0;

uint8_t* makeStorage() {
    if (reservedStorage.empty()) {
        return static_cast<uint8_t*>(::operator new[](windowCount * DiskCache::window, pageAlignment));
    }
    uint8_t* storage = reservedStorage.back();
    reservedStorage.pop_back();
    return storage;
}

void dropStorage(uint8_t* storage) {
    if (reservedStorage.size() < reservedCount) {
        reservedStorage.push_back(storage);
    } else {
        ::operator delete[](storage, pageAlignment);
    }
}

}  // namespace

void reserveCacheWindows(int files) {
    reservedStorage.reserve(static_cast<size_t>(files));
    while (reservedStorage.size() < static_cast<size_t>(files)) {
        reservedStorage.push_back(
            static_cast<uint8_t*>(::operator new[](windowCount * DiskCache::window, pageAlignment)));
    }
    reservedCount = reservedStorage.size();
}

struct CacheWindows {
    uint8_t* storage;
    int current = 0;  // the program's window; the ones before it are the channel's

    std::mutex lock;
    std::condition_variable work;
    std::condition_variable finished;
    Job jobs[windowCount - 1];  // those given and not yet taken back, the first at `first`
    int first = 0;
    int given = 0;
    int started = 0;      // of those, the ones a channel has taken up (the first ones)
    int made = 0;         // and the ones made before any still being made
    Transfer last{0, 0};  // what the last job taken back in a sum did
    size_t moved = 0;     // the bytes of the jobs taken back in a sum
    int failure = 0;      // the first error since the jobs were last taken; the jobs after it are not made
    bool ending = false;
    int sleeping = 0;                     // channels no longer looking for a job, which one given must wake
    bool preparing = false;               // a whole window has been written
    size_t prepared = DiskCache::window;  // the storage's bytes from the start in memory, as far as is known
    std::thread channels[channelCount];   // the second once the program waits for a window read ahead

    CacheWindows() {
        storage = makeStorage();
        startChannel(0);
    }
    ~CacheWindows() {
        {
            std::unique_lock<std::mutex> hold(lock);
            finished.wait(hold, [this] { return made == given; });
            ending = true;
        }
        work.notify_all();
        for (std::thread& channel : channels) {
            if (channel.joinable()) channel.join();
        }
        dropStorage(storage);
    }

    // Channel `index` started. Without a thread to be had (a process
    // limit) the first one's transfers are made at once instead, and
    // without the second the first makes them all.
    void startChannel(int index) {
        channels[index] = dos::host::startChannel("disk channel", [this, index] { run(index); });
    }

    uint8_t* window(int index) { return storage + static_cast<size_t>(index % windowCount) * DiskCache::window; }

    Job& job(int index) { return jobs[(first + index) % (windowCount - 1)]; }

    // Whether a channel may take up the next job given: a read at once, a
    // write once nothing else is being made, so that writes keep their
    // order.
    bool nextCanStart() { return started < given && (!job(started).writing || started == made); }

    // The next job given made, with the lock held on the way in and out.
    // Taking back the ones made before it leaves its place as it is.
    void makeNext(std::unique_lock<std::mutex>& hold) {
        Job& j = job(started++);
        Transfer t{0, failure};
        if (!failure) {
            Job copy = j;
            hold.unlock();
            t = copy.writing ? writeWindow(copy.fd, copy.bytes, copy.count)
                             : readAt(copy.fd, copy.bytes, copy.count, copy.at);
            hold.lock();
        }
        if (t.error && !failure) failure = t.error;
        j.made = t;
        j.ready = true;
        while (made < started && job(made).ready) ++made;
    }

    // The jobs made taken back at once: the last one's outcome and the
    // bytes of all kept, their places freed.
    void collect() {
        for (int i = 0; i < made; ++i) {
            last = job(i).made;
            moved += last.done;
        }
        first = (first + made) % (windowCount - 1);
        given -= made;
        started -= made;
        made = 0;
    }

    // One step of bringing the windows into memory. Their contents stay
    // as they are: the program may already be using the pages.
    void prepareStep(std::unique_lock<std::mutex>& hold) {
        uint8_t* from = storage + prepared;
        hold.unlock();
        bool done = madvise(from, preparedStep, MADV_POPULATE_WRITE) == 0;
        hold.lock();
        prepared = done ? prepared + preparedStep : windowCount * DiskCache::window;
    }

    void run(int index) {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            while (index == 0 && preparing && made == given && !ending &&
                   prepared < windowCount * DiskCache::window) {
                prepareStep(hold);
            }
            waitForWork(hold, work, sleeping, lookEvery, lookFor, [this] { return nextCanStart() || ending; });
            if (!nextCanStart()) return;
            makeNext(hold);
            finished.notify_one();
            if (nextCanStart()) work.notify_one();  // a write behind the other channel's job
        }
    }
};

void DropWindows::operator()(CacheWindows* windows) const { delete windows; }

namespace {

// Gives the channels a transfer of `count` bytes: reading, the window of
// the file after the program's and those read into already, into the
// window of memory after theirs; writing, of the program's own window,
// which is then the next. There is room for it.
void give(int fd, DiskCache& cache, bool writing, size_t count) {
    CacheWindows& w = *cache.windows;
    cache.jobGiven = true;
    std::unique_lock<std::mutex> hold(w.lock);
    off_t at = cache.windowEnd + static_cast<off_t>(w.given * DiskCache::window);
    w.job(w.given) = Job{fd, writing, w.window(w.current + (writing ? 0 : 1 + w.given)), count, at};
    ++w.given;
    if (writing) {
        w.preparing = true;
        w.current = (w.current + 1) % windowCount;
    }
    if (!w.channels[0].joinable()) {
        w.makeNext(hold);
        return;
    }
    if (w.sleeping == 0) return;  // a channel looking for it finds it
    hold.unlock();
    w.work.notify_one();
}

// Waits for all the cache's jobs, if it has any, and gives the outcome of
// the last, with the first error among them and the bytes of all.
Transfer take(DiskCache& cache) {
    if (!cache.jobGiven) return {0, 0};
    cache.jobGiven = false;
    CacheWindows& w = *cache.windows;
    std::unique_lock<std::mutex> hold(w.lock);
    w.finished.wait(hold, [&w] { return w.made == w.given; });
    w.collect();
    Transfer t{w.moved, w.failure ? w.failure : w.last.error};
    w.moved = 0;
    w.failure = 0;
    return t;
}

// Waits for the first of the cache's jobs (it has one) and gives its
// outcome. After an error the jobs behind it are taken back as well, so
// that the next read begins anew.
Transfer takeFirst(DiskCache& cache) {
    CacheWindows& w = *cache.windows;
    std::unique_lock<std::mutex> hold(w.lock);
    // A program that reads faster than one channel has a second.
    if (w.made == 0 && w.channels[0].joinable() && !w.channels[1].joinable()) w.startChannel(1);
    w.finished.wait(hold, [&w] { return w.made > 0; });
    Transfer t = w.job(0).made;
    w.first = (w.first + 1) % (windowCount - 1);
    --w.given;
    --w.started;
    --w.made;
    cache.jobGiven = w.given > 0;
    if (t.error) {
        hold.unlock();
        take(cache);
    }
    return t;
}

// Waits until the channel has room for one more window, and gives the
// first error among its jobs since they were last taken, or 0.
int roomInChannel(DiskCache& cache) {
    if (!cache.jobGiven) return 0;
    CacheWindows& w = *cache.windows;
    std::unique_lock<std::mutex> hold(w.lock);
    w.finished.wait(hold, [&w] { return w.given - w.made < windowCount - 1 || w.failure; });
    w.collect();
    if (!w.failure) return 0;
    hold.unlock();
    return take(cache).error;
}

// How many jobs the channel has that are not taken back.
int jobsGiven(DiskCache& cache) {
    if (!cache.jobGiven) return 0;
    CacheWindows& w = *cache.windows;
    std::lock_guard<std::mutex> hold(w.lock);
    return w.given;
}

// How many windows the channel has yet to write.
int windowsGiven(DiskCache& cache) {
    if (!cache.jobGiven) return 0;
    CacheWindows& w = *cache.windows;
    std::lock_guard<std::mutex> hold(w.lock);
    return w.given - w.made;
}

// --- the cache -------------------------------------------------------------------

// Whether a window may be held from the file's position: the disk has room
// for it twice over (its own blocks and whatever the file system needs to
// place them) beside the windows still being written, and no file size
// limit could stop it.
bool roomForWindow(int fd, int windowsBeingWritten) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    struct statvfs disk;
    if (fstatvfs(fd, &disk) != 0 || disk.f_frsize == 0) return false;
    size_t needed = static_cast<size_t>(2 + windowsBeingWritten) * DiskCache::window;
    return disk.f_bavail > needed / disk.f_frsize;
}

// The window's bytes that the program's next read of the same size will
// take, asked of the memory now: the channel wrote them from another
// processor, and they come while the program works on this read's.
inline void prefetchNextRead(const uint8_t* bytes, size_t count) {
    for (size_t at = 0; at < count; at += 64) __builtin_prefetch(bytes + at, 0, 2);
}

uint8_t* currentWindow(DiskCache& cache) {
    if (!cache.windows) cache.windows.reset(new CacheWindows);
    return cache.windows->window(cache.windows->current);
}

// The window read ahead becomes the program's.
void nextWindow(DiskCache& cache) { cache.windows->current = (cache.windows->current + 1) % windowCount; }

// Reading ahead ends: the windows on their way are taken back unread, and
// the file's position is set to the program's, before what it has not
// taken of its window.
int giveBackReadAhead(int fd, DiskCache& cache) {
    take(cache);
    off_t at = cache.windowEnd - static_cast<off_t>(cache.filled - cache.taken);
    cache.mode = DiskCache::idle;
    cache.filled = cache.taken = 0;
    return lseek(fd, at, SEEK_SET) < 0 ? errno : 0;
}

}  // namespace

bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

int settleCache(int fd, DiskCache& cache) {
    if (cache.mode == DiskCache::readingAhead) return giveBackReadAhead(fd, cache);
    Transfer out = take(cache);
    if (cache.mode == DiskCache::holdingWrites) {
        // Behind a window that failed, this one is not written either.
        if (!out.error) out = writeWindow(fd, currentWindow(cache), cache.filled);
        cache.mode = DiskCache::idle;
        cache.filled = 0;
    }
    return out.error;
}

Transfer cachedRead(int fd, DiskCache& cache, void* buffer, size_t count) {
    if (cache.mode != DiskCache::readingAhead) {
        if (int error = settleCache(fd, cache)) return {0, error};
        off_t at = lseek(fd, 0, SEEK_CUR);
        if (at < 0) return {0, errno};
        // An empty window that ends where the program reads from.
        cache.mode = DiskCache::readingAhead;
        cache.windowEnd = at;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (cache.taken < cache.filled) {
            size_t n = std::min(count - done, cache.filled - cache.taken);
            const uint8_t* from = currentWindow(cache) + cache.taken;
            std::memcpy(out + done, from, n);
            cache.taken += n;
            done += n;
            prefetchNextRead(from + n, std::min(n, cache.filled - cache.taken));
            continue;
        }
        Transfer t;
        if (cache.jobGiven) {  // the next window, read ahead
            t = takeFirst(cache);
            nextWindow(cache);
            // The windows behind one that met the end of the file began
            // past it: what they found (the file grown meanwhile) is left
            // for the reads that come to it.
            if (t.done < DiskCache::window) take(cache);
        } else if (count - done >= DiskCache::window) {  // a read as large goes straight to the program
            if (int error = giveBackReadAhead(fd, cache)) return {done, error};
            t = readAll(fd, out + done, count - done);
            return {done + t.done, t.error};
        } else {
            t = readAt(fd, currentWindow(cache), DiskCache::window, cache.windowEnd);
        }
        cache.windowEnd += static_cast<off_t>(t.done);
        cache.filled = t.done;
        cache.taken = 0;
        if (t.done == 0) {  // the end of the file, or an error before any byte
            int error = giveBackReadAhead(fd, cache);
            if (t.error || error) return {done, t.error ? t.error : error};
            break;
        }
        if (t.error) return {done, t.error};
        // All the windows after the program's read ahead.
        if (t.done == DiskCache::window) {
            while (jobsGiven(cache) < windowCount - 1) give(fd, cache, false, DiskCache::window);
        }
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
            std::memcpy(currentWindow(cache) + cache.filled, buffer, count);
            cache.filled += count;
            return {count, 0};
        }
        // The window is full: it is written behind those before it while
        // the next one fills. Behind a window that failed, it is not.
        size_t full = cache.filled;
        cache.mode = DiskCache::idle;
        cache.filled = 0;
        if (int error = roomInChannel(cache)) return {0, error};
        give(fd, cache, true, full);
    }
    if (count < DiskCache::window && roomForWindow(fd, windowsGiven(cache))) {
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

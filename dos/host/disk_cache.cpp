#include "dos/host/disk_cache.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "dos/host/worker_thread.h"
#include "dos/host/speed_ups.h"

namespace dos::host {

// --- the host's calls -------------------------------------------------------------

ssize_t DiskCalls::read(int fd, void* bytes, size_t count) { return ::read(fd, bytes, count); }
ssize_t DiskCalls::readAt(int fd, void* bytes, size_t count, off_t at) { return ::pread(fd, bytes, count, at); }
ssize_t DiskCalls::write(int fd, const void* bytes, size_t count) { return ::write(fd, bytes, count); }
off_t DiskCalls::seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

off_t DiskCalls::fileSize(int fd) {
    struct stat file;
    return fstat(fd, &file) == 0 ? file.st_size : -1;
}

void DiskCalls::reserve(int fd, off_t at, size_t count) {
    // A file system in memory has no blocks to find: there reserving only
    // clears pages that the write then fills again.
    struct statfs disk;
    if (fstatfs(fd, &disk) == 0 && disk.f_type == TMPFS_MAGIC) return;
    fallocate(fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(count));
}

bool DiskCalls::roomFor(int fd, size_t count) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    struct statvfs disk;
    if (fstatvfs(fd, &disk) != 0 || disk.f_frsize == 0) return false;
    return disk.f_bavail > count / disk.f_frsize;
}

int DiskCalls::processors() {
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) return 1;
    return CPU_COUNT(&usable);
}

DiskCalls& hostDiskCalls() {
    static DiskCalls calls;
    return calls;
}

namespace {

// Moves `count` bytes between the file and memory in as many calls as it
// takes, at the file's position or, for a read, at `at` when that is not
// negative, the position left as it is (the worker reads ahead while the
// program's position stays where its reads are): a read stops at the end
// of the file, and a write that moves nothing has found the disk full.
Transfer transferAll(DiskCalls& calls, int fd, bool writing, uint8_t* bytes, size_t count, off_t at = -1) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = writing   ? calls.write(fd, bytes + done, count - done)
                    : at >= 0 ? calls.readAt(fd, bytes + done, count - done, at + static_cast<off_t>(done))
                              : calls.read(fd, bytes + done, count - done);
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

Transfer writeAll(DiskCalls& calls, int fd, const uint8_t* bytes, size_t count) {
    return transferAll(calls, fd, true, const_cast<uint8_t*>(bytes), count);
}
Transfer readAll(DiskCalls& calls, int fd, uint8_t* bytes, size_t count) {
    return transferAll(calls, fd, false, bytes, count);
}
Transfer readAt(DiskCalls& calls, int fd, uint8_t* bytes, size_t count, off_t at) {
    return transferAll(calls, fd, false, bytes, count, at);
}

// A buffer written at the file's position, its blocks first reserved in
// one call: the host file system then finds them in place instead of
// reserving them one by one as the bytes come, which is much of a large
// write's time. Only the buffer's own bytes are reserved, so the file
// takes no more room than before.
Transfer writeBuffer(DiskCalls& calls, int fd, const uint8_t* bytes, size_t count) {
    off_t at = calls.seek(fd, 0, SEEK_CUR);
    if (at >= 0) calls.reserve(fd, at, count);
    return writeAll(calls, fd, bytes, count);
}

// --- the worker -------------------------------------------------------------------

// A file's worker: a thread that makes the cache's transfers while the
// program goes on, so that the input is read ahead while the output is
// written. Jobs queue up in a ring, so that the worker goes from one to the
// next without waiting for the program to hand it over: a full buffer
// behind the one being written, or two buffers read ahead. One worker a
// file: a second one reading beside it gained nothing on any machine.
struct Job {
    int fd = -1;
    bool writing = false;
    uint8_t* bytes = nullptr;
    size_t count = 0;
    off_t at = 0;            // reading: the place in the file
    Transfer outcome{0, 0};  // what it did, once done
};

// The buffers of a cache, used in turn: the program's and as many queued
// for the worker as fit behind it, two read ahead or written behind.
constexpr int bufferCount = 3;
constexpr int ringSize = bufferCount - 1;
constexpr size_t storageSize = bufferCount * DiskCache::bufferSize;

// The storage is mapped in huge pages where the host gives them: a
// buffer's first use then costs one fault instead of 256, which under a
// hypervisor is what made the cache lose on a file of a MiB. Aligned and
// rounded to whole huge pages, so that the host can give them.
constexpr size_t hugePage = size_t{2} << 20;
constexpr size_t mappedSize = (storageSize + hugePage - 1) / hugePage * hugePage;

uint8_t* mapStorage() {
    size_t span = mappedSize + hugePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto at = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t start = (at + hugePage - 1) & ~(hugePage - 1);
    if (start > at) munmap(mapped, start - at);
    if (at + span > start + mappedSize)
        munmap(reinterpret_cast<void*>(start + mappedSize), at + span - start - mappedSize);
    auto* storage = reinterpret_cast<uint8_t*>(start);
    madvise(storage, mappedSize, MADV_HUGEPAGE);
    return storage;
}

// Once a cache writes a whole buffer, the buffers after the program's
// first are brought into memory by the worker while it has nothing to do,
// this much at a time, so that the program's own copies into them meet no
// page faults (slow under a hypervisor) and the worker still takes a job up
// soon. A cache that reads has its buffers faulted in by the worker's
// reads; one that never fills a buffer needs no more.
constexpr size_t preparedStep = size_t{64} << 10;

// A worker that has done its jobs looks for the next one this often for a
// while before it sleeps (`waitForWork`): the program queues the next one
// within a few hundred microseconds while it works through a file, and
// waking the worker would cost a tenth of its time over a large file.
constexpr std::chrono::microseconds lookEvery{50};
constexpr std::chrono::microseconds lookFor{500};

// The buffers' storage made when the machine starts, not in use now: as
// DOS makes its buffers when it boots, so a run short of memory learns it
// before it has made any file. A cache that ends gives its storage back
// here, up to the count made. Never destroyed, so that it is all still
// reachable when the process ends. The program's thread alone uses it.
std::vector<uint8_t*>& reservedStorage = *new std::vector<uint8_t*>;
size_t reservedCount = 0;

uint8_t* takeStorage() {
    if (reservedStorage.empty()) return mapStorage();
    uint8_t* storage = reservedStorage.back();
    reservedStorage.pop_back();
    return storage;
}

void releaseStorage(uint8_t* storage) {
    if (reservedStorage.size() < reservedCount) {
        reservedStorage.push_back(storage);
    } else {
        munmap(storage, mappedSize);
    }
}

}  // namespace

void reserveCacheBuffers(int files) {
    reservedStorage.reserve(static_cast<size_t>(files));
    while (reservedStorage.size() < static_cast<size_t>(files)) {
        reservedStorage.push_back(mapStorage());
    }
    reservedCount = reservedStorage.size();
}

// Which thread owns what:
// - `calls` and `storage` are set when the buffers are made and never
//   change; the program's thread alone uses `current`, `workerTried`,
//   `worker` and every field of DiskCache.
// - `lock` guards the rest: the job ring and its counts, `failure`,
//   `ending`, `sleeping`, `preparing` and `prepared`.
// - The ring holds `queued` jobs from `first` on, in the order the program
//   queued them: the first `done` of them are done; while `running`, the
//   worker is making the one after them, with the lock let go, on a copy of
//   it. So `done <= queued <= ringSize`, and `running` only while
//   `done < queued`. Only the program queues and releases jobs; only the
//   worker, or the program where there is none, makes them.
// - A job's buffer belongs to whoever makes it from its queueing until it
//   is done, then to the program again.
// Two kinds of wait, each for its own reason: the program waits plainly on
// `finished` for a job to be done (it has nothing else to do, and the
// worker's notify is cheap beside a MiB's transfer); the worker looks for
// the next job on a short timed poll before it sleeps on `work`, since
// waking a sleeping thread would cost the program's thread more at every
// buffer than the poll costs the worker.
struct CacheBuffers {
    DiskCalls& calls;
    uint8_t* storage;
    int current = 0;  // the program's buffer; the ones before it are the worker's
    bool workerTried = false;
    std::thread worker;

    std::mutex lock;
    std::condition_variable work;
    std::condition_variable finished;
    Job jobs[ringSize];
    int first = 0;
    int queued = 0;
    int done = 0;
    bool running = false;
    int failure = 0;  // the first error since the jobs were last released; the jobs after it are not made
    bool ending = false;
    int sleeping = 0;                         // the worker no longer looks for a job and must be woken for one (0 or 1)
    bool preparing = false;                   // a whole buffer has been written
    size_t prepared = DiskCache::bufferSize;  // the storage's bytes from the start in memory, as far as is known

    explicit CacheBuffers(DiskCalls& calls) : calls(calls), storage(takeStorage()) {}
    ~CacheBuffers() {
        {
            std::unique_lock<std::mutex> hold(lock);
            finished.wait(hold, [this] { return done == queued; });
            ending = true;
        }
        work.notify_all();
        if (worker.joinable()) worker.join();
        releaseStorage(storage);
    }

    // The worker started, once, where the process may use a processor
    // beside the program's: on one, the worker could only run in turn with
    // the program and costs it the switches. On two, the workers of both
    // files share the second: they mostly wait on the host's copies, and
    // one worker alone for the input left the output's writes slower than
    // two. Without a thread to be had (a process limit), or a processor,
    // the jobs are made at once on the program's thread instead.
    void startWorker() {
        workerTried = true;
        if (!speedUpOn(SpeedUp::cacheWorker) || calls.processors() < 2) return;
        worker = startWorkerThread("disk worker", [this] { run(); });
    }

    uint8_t* buffer(int index) { return storage + static_cast<size_t>(index % bufferCount) * DiskCache::bufferSize; }

    Job& job(int index) { return jobs[(first + index) % ringSize]; }

    bool jobWaiting() { return done < queued && !running; }

    // The next job made, with the lock held on the way in and out. Behind
    // a job that failed, it is not made but carries that failure.
    void makeNext(std::unique_lock<std::mutex>& hold) {
        running = true;
        Transfer t{0, failure};
        if (!failure) {
            Job copy = job(done);
            hold.unlock();
            t = copy.writing ? writeBuffer(calls, copy.fd, copy.bytes, copy.count)
                             : readAt(calls, copy.fd, copy.bytes, copy.count, copy.at);
            hold.lock();
            if (t.error) failure = t.error;
        }
        job(done++).outcome = t;
        running = false;
    }

    // One step of bringing the buffers into memory. Their contents stay as
    // they are: the program may already be using the pages.
    void prepareStep(std::unique_lock<std::mutex>& hold) {
        uint8_t* from = storage + prepared;
        hold.unlock();
        bool stepped = madvise(from, preparedStep, MADV_POPULATE_WRITE) == 0;
        hold.lock();
        prepared = stepped ? prepared + preparedStep : storageSize;
    }

    void run() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            while (preparing && done == queued && !ending && prepared < storageSize) prepareStep(hold);
            waitForWork(hold, work, sleeping, lookEvery, lookFor, [this] { return jobWaiting() || ending; });
            if (!jobWaiting()) return;
            makeNext(hold);
            finished.notify_one();
        }
    }
};

void ReleaseBuffers::operator()(CacheBuffers* buffers) const { delete buffers; }

namespace {

CacheBuffers& buffersOf(DiskCache& cache) {
    if (!cache.buffers) cache.buffers.reset(new CacheBuffers(*cache.calls));
    return *cache.buffers;
}

// Queues a transfer of `count` bytes: reading, of the file after the
// program's buffer and those queued already, into the buffer after theirs;
// writing, of the program's own buffer, which is then the next. There is
// room for it in the ring.
void queue(int fd, DiskCache& cache, bool writing, size_t count) {
    CacheBuffers& b = buffersOf(cache);
    if (!b.workerTried) b.startWorker();
    cache.jobsQueued = true;
    std::unique_lock<std::mutex> hold(b.lock);
    off_t at = cache.bufferEnd + static_cast<off_t>(b.queued * DiskCache::bufferSize);
    b.job(b.queued) = Job{fd, writing, b.buffer(b.current + (writing ? 0 : 1 + b.queued)), count, at};
    ++b.queued;
    if (!b.worker.joinable()) {
        // Made at once, so the program's buffer is free again: staying in
        // it keeps one MiB in the processor's caches, not three.
        b.makeNext(hold);
        return;
    }
    if (writing) {
        b.preparing = true;
        b.current = (b.current + 1) % bufferCount;
    }
    if (b.sleeping == 0) return;  // the worker looking for it finds it
    hold.unlock();
    b.work.notify_one();
}

// Whether the cache's transfers are made by a worker beside the program.
bool hasWorker(DiskCache& cache) {
    CacheBuffers& b = buffersOf(cache);
    if (!b.workerTried) b.startWorker();
    return b.worker.joinable();
}

// Releases the first `count` jobs, which are done.
void releaseJobs(CacheBuffers& b, int count) {
    b.first = (b.first + count) % ringSize;
    b.queued -= count;
    b.done -= count;
}

// With the lock held: waits for every job queued, releases them all and
// gives the first error among them, or 0.
int releaseAllHeld(CacheBuffers& b, std::unique_lock<std::mutex>& hold) {
    b.finished.wait(hold, [&b] { return b.done == b.queued; });
    releaseJobs(b, b.done);
    int error = b.failure;
    b.failure = 0;
    return error;
}

// The same for the cache's jobs, if it has any.
int releaseAll(DiskCache& cache) {
    if (!cache.jobsQueued) return 0;
    cache.jobsQueued = false;
    CacheBuffers& b = *cache.buffers;
    std::unique_lock<std::mutex> hold(b.lock);
    return releaseAllHeld(b, hold);
}

// Waits for the first of the cache's jobs (it has one) and releases it,
// giving what it did. After an error the jobs behind it are released as
// well, so that the next read begins anew.
Transfer releaseFirst(DiskCache& cache) {
    CacheBuffers& b = *cache.buffers;
    std::unique_lock<std::mutex> hold(b.lock);
    b.finished.wait(hold, [&b] { return b.done > 0; });
    Transfer t = b.job(0).outcome;
    releaseJobs(b, 1);
    if (t.error) releaseAllHeld(b, hold);
    cache.jobsQueued = b.queued > 0;
    return t;
}

// Waits until the ring has room for one more job, releasing the jobs done,
// and gives the first error among them since they were last released, or 0.
int roomInRing(DiskCache& cache) {
    if (!cache.jobsQueued) return 0;
    CacheBuffers& b = *cache.buffers;
    std::unique_lock<std::mutex> hold(b.lock);
    b.finished.wait(hold, [&b] { return b.queued - b.done < ringSize || b.failure; });
    int error = b.failure ? releaseAllHeld(b, hold) : 0;
    releaseJobs(b, b.done);
    cache.jobsQueued = b.queued > 0;
    return error;
}

// How many jobs the cache has queued and not released.
int jobsQueued(DiskCache& cache) {
    if (!cache.jobsQueued) return 0;
    CacheBuffers& b = *cache.buffers;
    std::lock_guard<std::mutex> hold(b.lock);
    return b.queued;
}

// How many buffers are yet to be written.
int buffersNotDone(DiskCache& cache) {
    if (!cache.jobsQueued) return 0;
    CacheBuffers& b = *cache.buffers;
    std::lock_guard<std::mutex> hold(b.lock);
    return b.queued - b.done;
}

// --- the cache --------------------------------------------------------------------

// Whether a buffer may be held from the file's position: the disk has room
// for it twice over (its own blocks and whatever the file system needs to
// place them) beside the buffers still being written.
bool roomForBuffer(DiskCache& cache, int fd, int buffersBeingWritten) {
    return cache.calls->roomFor(fd, static_cast<size_t>(2 + buffersBeingWritten) * DiskCache::bufferSize);
}

// The buffer's bytes that the program's next read of the same size will
// take, asked of the memory now: the worker wrote them from another
// processor, and they come while the program works on this read's. Where
// the program's thread read them itself they are in its caches already,
// and asking again only costs the instructions.
inline void prefetchNextRead(const uint8_t* bytes, size_t count) {
    for (size_t at = 0; at < count; at += 64) __builtin_prefetch(bytes + at, 0, 2);
}

uint8_t* currentBuffer(DiskCache& cache) {
    CacheBuffers& b = buffersOf(cache);
    return b.buffer(b.current);
}

// The buffer read ahead becomes the program's.
void nextBuffer(DiskCache& cache) { cache.buffers->current = (cache.buffers->current + 1) % bufferCount; }

// Reading ahead ends: the buffers on their way are released unread, and
// the file's position is set to the program's, before what it has not
// taken of its buffer.
int releaseReadAhead(int fd, DiskCache& cache) {
    releaseAll(cache);
    off_t at = cache.bufferEnd - static_cast<off_t>(cache.filled - cache.taken);
    cache.mode = DiskCache::idle;
    cache.filled = cache.taken = 0;
    return cache.calls->seek(fd, at, SEEK_SET) < 0 ? errno : 0;
}

// Whether what is left of the file from `at` is small: the buffers'
// first use (their pages brought into memory) would then cost more than
// they save.
bool restIsSmall(DiskCache& cache, int fd, off_t at) {
    if (!speedUpOn(SpeedUp::smallFiles)) return false;
    off_t size = cache.calls->fileSize(fd);
    if (size < 0 || size - at > static_cast<off_t>(DiskCache::smallFile)) return false;
    cache.readThroughLeft = static_cast<size_t>(std::max<off_t>(size - at, 0));
    return true;
}

// A read of a small file's rest, straight through; once it has read all
// that the file held, the next read asks again.
Transfer readThrough(int fd, DiskCache& cache, uint8_t* out, size_t count) {
    Transfer t = readAll(*cache.calls, fd, out, count);
    cache.readThroughLeft =
        t.done < count || t.error ? 0 : cache.readThroughLeft - std::min(cache.readThroughLeft, t.done);
    return t;
}

// Whether the writes are still those of a small file: the first few MiB
// written are written through.
bool writesStillSmall(const DiskCache& cache) {
    return speedUpOn(SpeedUp::smallFiles) && cache.writtenThrough < DiskCache::smallFile;
}

}  // namespace

bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

int settleCache(int fd, DiskCache& cache) {
    cache.readThroughLeft = 0;
    if (cache.mode == DiskCache::readingAhead) return releaseReadAhead(fd, cache);
    int error = releaseAll(cache);
    if (cache.mode == DiskCache::holdingWrites) {
        // Behind a buffer that failed, this one is not written either.
        if (!error) error = writeBuffer(*cache.calls, fd, currentBuffer(cache), cache.filled).error;
        cache.mode = DiskCache::idle;
        cache.filled = 0;
    }
    return error;
}

Transfer cachedRead(int fd, DiskCache& cache, void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    // Nothing is held or read ahead while a small file is read through.
    if (cache.readThroughLeft > 0 && cache.mode == DiskCache::idle) return readThrough(fd, cache, out, count);
    if (cache.mode != DiskCache::readingAhead) {
        if (int error = settleCache(fd, cache)) return {0, error};
        if (!speedUpOn(SpeedUp::diskCache)) return readAll(*cache.calls, fd, out, count);
        off_t at = cache.calls->seek(fd, 0, SEEK_CUR);
        if (at < 0) return {0, errno};
        if (restIsSmall(cache, fd, at)) return readThrough(fd, cache, out, count);
        // An empty buffer that ends where the program reads from.
        cache.mode = DiskCache::readingAhead;
        cache.bufferEnd = at;
    }
    size_t done = 0;
    while (done < count) {
        if (cache.taken < cache.filled) {
            size_t n = std::min(count - done, cache.filled - cache.taken);
            const uint8_t* from = currentBuffer(cache) + cache.taken;
            std::memcpy(out + done, from, n);
            cache.taken += n;
            done += n;
            if (cache.buffers->worker.joinable()) prefetchNextRead(from + n, std::min(n, cache.filled - cache.taken));
            continue;
        }
        Transfer t;
        if (cache.jobsQueued) {  // the next buffer, read ahead
            t = releaseFirst(cache);
            nextBuffer(cache);
            // The buffers behind one that met the end of the file began
            // past it: what they found (the file grown meanwhile) is left
            // for the reads that come to it.
            if (t.done < DiskCache::bufferSize) releaseAll(cache);
        } else if (count - done >= DiskCache::bufferSize) {  // a read as large goes straight to the program
            if (int error = releaseReadAhead(fd, cache)) return {done, error};
            t = readAll(*cache.calls, fd, out + done, count - done);
            return {done + t.done, t.error};
        } else {
            t = readAt(*cache.calls, fd, currentBuffer(cache), DiskCache::bufferSize, cache.bufferEnd);
        }
        cache.bufferEnd += static_cast<off_t>(t.done);
        cache.filled = t.done;
        cache.taken = 0;
        if (t.done == 0) {  // the end of the file, or an error before any byte
            int error = releaseReadAhead(fd, cache);
            if (t.error || error) return {done, t.error ? t.error : error};
            break;
        }
        if (t.error) return {done, t.error};
        // All the buffers after the program's read ahead, by the worker:
        // without one, reading them now would only push this one out of
        // the processor's caches before the program takes it.
        if (t.done == DiskCache::bufferSize && hasWorker(cache)) {
            while (jobsQueued(cache) < ringSize) queue(fd, cache, false, DiskCache::bufferSize);
        }
    }
    return {done, 0};
}

Transfer cachedWrite(int fd, DiskCache& cache, const void* buffer, size_t count) {
    if (int error = cache.lateError) {
        cache.lateError = 0;
        return {0, error};
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    cache.readThroughLeft = 0;
    if (cache.mode == DiskCache::readingAhead) {
        if (int error = releaseReadAhead(fd, cache)) return {0, error};
    }
    if (cache.mode == DiskCache::holdingWrites) {
        if (cache.filled + count <= DiskCache::bufferSize) {
            std::memcpy(currentBuffer(cache) + cache.filled, bytes, count);
            cache.filled += count;
            return {count, 0};
        }
        // The buffer is full: it is written behind those before it while
        // the next one fills. Behind a buffer that failed, it is not.
        size_t full = cache.filled;
        cache.mode = DiskCache::idle;
        cache.filled = 0;
        if (int error = roomInRing(cache)) return {0, error};
        queue(fd, cache, true, full);
    }
    if (count < DiskCache::bufferSize && speedUpOn(SpeedUp::diskCache) && !writesStillSmall(cache) &&
        roomForBuffer(cache, fd, buffersNotDone(cache))) {
        std::memcpy(currentBuffer(cache), bytes, count);
        cache.mode = DiskCache::holdingWrites;
        cache.filled = count;
        return {count, 0};
    }
    // Written through, after what went before.
    if (int error = releaseAll(cache)) return {0, error};
    Transfer t = writeAll(*cache.calls, fd, bytes, count);
    cache.writtenThrough += t.done;
    return t;
}

}  // namespace dos::host

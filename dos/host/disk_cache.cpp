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
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace dos::host {

namespace {

Transfer writeAll(int fd, const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            return {done, ENOSPC};
        } else if (errno != EINTR) {
            return {done, errno};
        }
    }
    return {done, 0};
}

Transfer readAll(int fd, uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return {done, errno};
        }
    }
    return {done, 0};
}

// --- the controller ------------------------------------------------------------

// One thread that makes the transfers it is given, in order. It is never
// taken down: it waits for work until the process ends, so its record is
// never destroyed either.
struct Controller {
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<ControllerJob*> queue;
    pid_t process = 0;
};

void runController(Controller* c) {
    for (;;) {
        ControllerJob* job;
        {
            std::unique_lock<std::mutex> hold(c->lock);
            c->work.wait(hold, [c] { return !c->queue.empty(); });
            job = c->queue.front();
            c->queue.pop_front();
        }
        Transfer t = job->writing ? writeAll(job->fd, job->bytes, job->count) : readAll(job->fd, job->bytes, job->count);
        {
            std::lock_guard<std::mutex> hold(c->lock);
            job->result = t;
            job->finished = true;
        }
        c->finished.notify_all();
    }
}

Controller& controller() {
    static Controller* c = nullptr;
    // A process made by fork has no controller thread: it starts its own.
    if (!c || c->process != getpid()) {
        c = new Controller;
        c->process = getpid();
        // Signals stay with the program's thread.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        std::thread(runController, c).detach();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    return *c;
}

void give(int fd, DiskCache& cache, bool writing, size_t count) {
    ControllerJob& job = cache.windows->job;
    job.fd = fd;
    job.writing = writing;
    job.bytes = cache.windows->other;
    job.count = count;
    job.finished = false;
    cache.jobGiven = true;
    Controller& c = controller();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.queue.push_back(&job);
    }
    c.work.notify_one();
}

// Waits for the cache's job, if it has one, and gives its outcome.
Transfer take(DiskCache& cache) {
    if (!cache.jobGiven) return {0, 0};
    cache.jobGiven = false;
    ControllerJob& job = cache.windows->job;
    Controller& c = controller();
    std::unique_lock<std::mutex> hold(c.lock);
    c.finished.wait(hold, [&job] { return job.finished; });
    return job.result;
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
    if (!cache.windows) {
        auto w = std::make_unique<DiskCache::Windows>();
        w->storage.reset(static_cast<uint8_t*>(::operator new[](2 * DiskCache::window, DiskCache::alignment)));
        w->current = w->storage.get();
        w->other = w->current + DiskCache::window;
        cache.windows = std::move(w);
    }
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

#include "dos/host/disk_cache.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Whether a window may be held from the file's position: the disk has room
// for it twice over (its own blocks and whatever the file system needs to
// place them) and the file size limit lets the file grow by all of it.
bool roomForWindow(int fd) {
    struct statvfs disk;
    if (fstatvfs(fd, &disk) != 0 || disk.f_frsize == 0) return false;
    if (disk.f_bavail < 2 * DiskCache::window / disk.f_frsize + 1) return false;
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    if (limit.rlim_cur == RLIM_INFINITY) return true;
    off_t at = lseek(fd, 0, SEEK_CUR);
    return at >= 0 && static_cast<rlim_t>(at) + DiskCache::window <= limit.rlim_cur;
}

uint8_t* windowOf(DiskCache& cache) {
    if (!cache.bytes) cache.bytes = std::make_unique_for_overwrite<uint8_t[]>(DiskCache::window);
    return cache.bytes.get();
}

Transfer writeHeld(int fd, DiskCache& cache) {
    Transfer t = writeAll(fd, cache.bytes.get(), cache.filled);
    cache.mode = DiskCache::idle;
    cache.filled = 0;
    return t;
}

int giveBackReadAhead(int fd, DiskCache& cache) {
    off_t unread = static_cast<off_t>(cache.filled - cache.taken);
    cache.mode = DiskCache::idle;
    cache.filled = cache.taken = 0;
    return unread > 0 && lseek(fd, -unread, SEEK_CUR) < 0 ? errno : 0;
}

}  // namespace

bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

int settleCache(int fd, DiskCache& cache) {
    switch (cache.mode) {
        case DiskCache::holdingWrites:
            return writeHeld(fd, cache).error;
        case DiskCache::readingAhead:
            return giveBackReadAhead(fd, cache);
        default:
            return 0;
    }
}

Transfer cachedRead(int fd, DiskCache& cache, void* buffer, size_t count) {
    if (cache.mode == DiskCache::holdingWrites) {
        if (int error = writeHeld(fd, cache).error) return {0, error};
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (cache.mode == DiskCache::readingAhead && cache.taken < cache.filled) {
            size_t n = std::min(count - done, cache.filled - cache.taken);
            std::memcpy(out + done, cache.bytes.get() + cache.taken, n);
            cache.taken += n;
            done += n;
            continue;
        }
        cache.mode = DiskCache::idle;
        cache.filled = cache.taken = 0;
        if (count - done >= DiskCache::window) {  // a read as large goes straight to the program
            Transfer t = readAll(fd, out + done, count - done);
            return {done + t.done, t.error};
        }
        Transfer t = readAll(fd, windowOf(cache), DiskCache::window);
        if (t.done > 0) {
            cache.mode = DiskCache::readingAhead;
            cache.filled = t.done;
        }
        if (t.error) return {done, t.error};
        if (t.done == 0) break;  // the end of the file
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
            std::memcpy(cache.bytes.get() + cache.filled, buffer, count);
            cache.filled += count;
            return {count, 0};
        }
        if (int error = writeHeld(fd, cache).error) return {0, error};
    }
    if (count < DiskCache::window && roomForWindow(fd)) {
        std::memcpy(windowOf(cache), buffer, count);
        cache.mode = DiskCache::holdingWrites;
        cache.filled = count;
        return {count, 0};
    }
    return writeAll(fd, static_cast<const uint8_t*>(buffer), count);
}

}  // namespace dos::host

#include "dos/host/disk_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/pattern_bytes.h"
#include "testsupport/temp_tree.h"

using namespace dos::host;

namespace {

constexpr size_t mib = DiskCache::bufferSize;
constexpr size_t small = DiskCache::smallFile;  // read and written through

// The host's calls on an ordinary file, made to fail as a bad or full disk
// would: every transfer that reaches `failFrom` bytes into the file moves
// what lies before it and then fails with `error`. Writes move at most
// `mostPerWrite` bytes a call. Notes whether any call came from a thread
// other than the test's, that is from a worker.
class FaultyDisk : public DiskCalls {
public:
    int cpus = 4;
    off_t failFrom = -1;
    int error = EIO;
    size_t mostPerWrite = SIZE_MAX;
    bool room = true;
    std::atomic<int> writes{0};
    std::atomic<bool> fromWorker{false};
    std::atomic<off_t> readTo{0};  // the furthest place in the file a read asked for

    ssize_t read(int fd, void* bytes, size_t count) override {
        off_t at = DiskCalls::seek(fd, 0, SEEK_CUR);
        if (!allow(at, count)) return -1;
        return DiskCalls::read(fd, bytes, count);
    }
    ssize_t readAt(int fd, void* bytes, size_t count, off_t at) override {
        readTo = std::max<off_t>(readTo, at + static_cast<off_t>(count));
        if (!allow(at, count)) return -1;
        return DiskCalls::readAt(fd, bytes, count, at);
    }
    ssize_t write(int fd, const void* bytes, size_t count) override {
        ++writes;
        count = std::min(count, mostPerWrite);
        if (!allow(DiskCalls::seek(fd, 0, SEEK_CUR), count)) return -1;
        return DiskCalls::write(fd, bytes, count);
    }
    bool roomFor(int, size_t) override { return room; }
    int processors() override { return cpus; }

private:
    std::thread::id test = std::this_thread::get_id();

    // Whether a transfer of `count` bytes from `at` may go on, cut short
    // before `failFrom`.
    bool allow(off_t at, size_t& count) {
        if (std::this_thread::get_id() != test) fromWorker = true;
        if (failFrom < 0 || at + static_cast<off_t>(count) <= failFrom) return true;
        if (at < failFrom) {
            count = static_cast<size_t>(failFrom - at);
            return true;
        }
        errno = error;
        return false;
    }
};

using testsupport::patternBytes;

class DiskCacheCalls : public testing::Test {
protected:
    testsupport::TempTree tree;
    FaultyDisk disk;
    std::vector<int> fds;

    ~DiskCacheCalls() override {
        for (int fd : fds) ::close(fd);
    }
    int openFile(const std::string& name, int flags) {
        int fd = ::open((tree / name).c_str(), flags | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        fds.push_back(fd);
        return fd;
    }
    int fileOf(const std::string& bytes) {
        tree.file("in.bin", bytes);
        return openFile("in.bin", O_RDONLY);
    }
    // The program's reads of 16 KiB until an error or the end: what they
    // gave, and the error.
    static Transfer readUntilStopped(int fd, DiskCache& cache, std::string& got) {
        std::vector<char> piece(16384);
        for (;;) {
            Transfer t = cachedRead(fd, cache, piece.data(), piece.size());
            got.append(piece.data(), t.done);
            if (t.error || t.done == 0) return t;
        }
    }
};

// An I/O error anywhere in a file, read straight, in the program's first
// buffer or in one read ahead, with and without a worker: every byte
// given is the file's, none past the bad place, and the error is
// reported; reading on gives what was left before the bad place, never a
// byte after it.
TEST_F(DiskCacheCalls, AReadErrorStopsTheReadsAtTheBadPlace) {
    struct Case {
        size_t size;
        off_t failFrom;
    } cases[] = {{1000, 100},
                 {small, mib + 5},
                 {small + 4 * mib, 100},
                 {small + 4 * mib, mib + 5},
                 {small + 4 * mib, 2 * mib + 16384}};
    for (int cpus : {1, 4}) {
        for (Case c : cases) {
            SCOPED_TRACE(testing::Message() << c.size << " bytes, bad from " << c.failFrom << ", " << cpus << " cpus");
            std::string bytes = patternBytes(c.size);
            disk.cpus = cpus;
            disk.failFrom = c.failFrom;
            disk.fromWorker = false;
            DiskCache cache;
            cache.calls = &disk;
            int fd = fileOf(bytes);
            std::string got;
            EXPECT_EQ(readUntilStopped(fd, cache, got).error, EIO);
            for (int again = 0; again < 3; ++again) readUntilStopped(fd, cache, got);
            EXPECT_EQ(got.size(), static_cast<size_t>(c.failFrom));
            EXPECT_TRUE(got == bytes.substr(0, got.size()));
            EXPECT_EQ(settleCache(fd, cache), 0);
            EXPECT_EQ(disk.fromWorker, cpus > 1 && c.size > small && c.failFrom > static_cast<off_t>(mib));
        }
    }
}

// A small file is read straight through, with no buffers made, and with
// no more host calls than the program's reads; one byte more and the
// cache reads it.
TEST_F(DiskCacheCalls, ASmallFileIsReadWithoutBuffers) {
    for (size_t size : {size_t{0}, size_t{5000}, mib + 1, small, small + 1}) {
        std::string bytes = patternBytes(size);
        DiskCache cache;
        cache.calls = &disk;
        int fd = fileOf(bytes);
        std::string got;
        EXPECT_EQ(readUntilStopped(fd, cache, got).error, 0);
        EXPECT_TRUE(got == bytes) << size;
        EXPECT_EQ(cache.buffers != nullptr, size > small) << size;
    }
}

// The first MiBs a handle writes go through, each of the program's writes
// a host write, with no buffers made; after them, writes are held.
TEST_F(DiskCacheCalls, ASmallFileIsWrittenWithoutBuffers) {
    DiskCache cache;
    cache.calls = &disk;
    int fd = openFile("out.bin", O_RDWR | O_CREAT | O_TRUNC);
    std::string piece = patternBytes(16384);
    for (size_t at = 0; at < small; at += piece.size()) cachedWrite(fd, cache, piece.data(), piece.size());
    EXPECT_EQ(disk.writes, static_cast<int>(small / piece.size()));
    EXPECT_EQ(cache.buffers, nullptr);
    cachedWrite(fd, cache, piece.data(), piece.size());
    EXPECT_EQ(disk.writes, static_cast<int>(small / piece.size()));  // held
    EXPECT_NE(cache.buffers, nullptr);
    EXPECT_EQ(settleCache(fd, cache), 0);
    EXPECT_EQ(tree.read("out.bin").size(), small + piece.size());
}

// Writes through a disk that takes a few bytes a call, a write error or a
// full disk met by a buffer held or being written: short host writes
// still land whole; the error is reported, by a later write or the
// settle, and the file holds exactly the program's bytes up to the bad
// place, with and without a worker.
TEST_F(DiskCacheCalls, WriteErrorsAreReportedAndWhatFittedStays) {
    struct Case {
        size_t mostPerWrite;
        off_t failFrom;
        int error;
    } cases[] = {{999, -1, 0},
                 {SIZE_MAX, 100, EIO},
                 {SIZE_MAX, small + mib + 10, EIO},
                 {SIZE_MAX, small + 2 * mib + 10, ENOSPC}};
    std::string bytes = patternBytes(small + 3 * mib + 12345);
    for (int cpus : {1, 4}) {
        for (Case c : cases) {
            SCOPED_TRACE(testing::Message() << "bad from " << c.failFrom << ", " << cpus << " cpus");
            disk.cpus = cpus;
            disk.failFrom = c.failFrom;
            disk.error = c.error;
            disk.mostPerWrite = c.mostPerWrite;
            DiskCache cache;
            cache.calls = &disk;
            int fd = openFile("out.bin", O_RDWR | O_CREAT | O_TRUNC);
            int error = 0;
            for (size_t at = 0; at < bytes.size() && !error; at += 16384) {
                size_t piece = std::min<size_t>(16384, bytes.size() - at);
                error = cachedWrite(fd, cache, bytes.data() + at, piece).error;
            }
            if (!error) error = settleCache(fd, cache);
            EXPECT_EQ(error, c.error);
            std::string written = tree.read("out.bin");
            EXPECT_EQ(written.size(), c.failFrom < 0 ? bytes.size() : static_cast<size_t>(c.failFrom));
            EXPECT_TRUE(written == bytes.substr(0, written.size()));
            EXPECT_EQ(settleCache(fd, cache), 0);  // reported once
        }
    }
}

// A disk without room for a buffer is written through: each of the
// program's writes is a host write at once, and the one that fills the
// disk is the one that meets it.
TEST_F(DiskCacheCalls, WithoutRoomEachWriteGoesOutAtOnce) {
    disk.room = false;
    disk.failFrom = 40000;
    disk.error = ENOSPC;
    DiskCache cache;
    cache.calls = &disk;
    int fd = openFile("out.bin", O_RDWR | O_CREAT | O_TRUNC);
    std::string piece = patternBytes(16384);
    EXPECT_EQ(cachedWrite(fd, cache, piece.data(), piece.size()).done, piece.size());
    EXPECT_EQ(disk.writes, 1);
    EXPECT_EQ(cachedWrite(fd, cache, piece.data(), piece.size()).done, piece.size());
    Transfer t = cachedWrite(fd, cache, piece.data(), piece.size());
    EXPECT_EQ(t.done, 40000u - 2 * 16384);
    EXPECT_TRUE(isDiskFull(t.error));
    EXPECT_EQ(cache.buffers, nullptr);
}

// Workers only where a processor is left beside the program's thread:
// with two, each file read ahead has its own; with one, neither has.
TEST_F(DiskCacheCalls, WorkersOnlyWhereAProcessorIsLeftForThem) {
    std::string bytes = patternBytes(small + 3 * mib);
    tree.file("a.bin", bytes);
    tree.file("b.bin", bytes);
    for (int cpus : {1, 2}) {
        FaultyDisk first, second;
        first.cpus = second.cpus = cpus;
        DiskCache a, b;
        a.calls = &first;
        b.calls = &second;
        int fa = openFile("a.bin", O_RDONLY), fb = openFile("b.bin", O_RDONLY);
        std::string gotA, gotB;
        readUntilStopped(fa, a, gotA);
        readUntilStopped(fb, b, gotB);
        EXPECT_TRUE(gotA == bytes && gotB == bytes);
        EXPECT_EQ(first.fromWorker, cpus == 2) << cpus;
        EXPECT_EQ(second.fromWorker, cpus == 2) << cpus;
    }
}

// Without a worker nothing is read ahead: a buffer is read only when the
// program comes to it, so that it is still in the processor's caches. With
// one, the two buffers after the program's are on their way at once.
TEST_F(DiskCacheCalls, WithoutAWorkerEachBufferIsReadWhenItIsReached) {
    std::string bytes = patternBytes(small + 3 * mib);
    tree.file("in.bin", bytes);
    std::vector<char> piece(16384);
    for (int cpus : {1, 4}) {
        FaultyDisk counted;
        counted.cpus = cpus;
        DiskCache cache;
        cache.calls = &counted;
        int fd = openFile("in.bin", O_RDONLY);
        cachedRead(fd, cache, piece.data(), piece.size());
        settleCache(fd, cache);  // what the worker was given is read
        EXPECT_EQ(counted.readTo, static_cast<off_t>(cpus == 1 ? mib : 3 * mib)) << cpus;
    }
    FaultyDisk counted;
    counted.cpus = 1;
    DiskCache cache;
    cache.calls = &counted;
    int fd = openFile("in.bin", O_RDONLY);
    off_t at = 0;
    while (cachedRead(fd, cache, piece.data(), piece.size()).done > 0) {
        at += static_cast<off_t>(piece.size());
        ASSERT_LE(counted.readTo,
                  (at + static_cast<off_t>(mib) - 1) / static_cast<off_t>(mib) * static_cast<off_t>(mib));
    }
}

}  // namespace

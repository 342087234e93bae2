#include "dos/host/directory_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "dos/dos.h"
#include "dos/host/channel.h"
#include "dos/host/volume.h"

namespace dos::host {

int64_t coarseNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace {

// The entries of an open host directory, straight from the kernel: the
// type comes with each name, so nothing is asked of the host per entry.
int readEntries(int fd, std::vector<Found>* found, std::string* names) {
    alignas(8) char buffer[32768];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (long at = 0; at < n;) {
            struct Record {
                uint64_t inode;
                int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            auto* d = reinterpret_cast<Record*>(buffer + at);
            at += d->length;
            if (d->name[0] == '.' && (d->name[1] == 0 || (d->name[1] == '.' && d->name[2] == 0))) continue;
            unsigned char type = d->type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(fd, d->name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            // Links are not followed: a drive never reaches outside its directory.
            if (type != DT_REG && type != DT_DIR) continue;
            size_t length = std::strlen(d->name);
            uint64_t prefix = 0;
            for (size_t b = 0; b < 8; ++b) prefix = prefix << 8 | (b < length ? static_cast<uint8_t>(d->name[b]) : 0);
            found->push_back({prefix, static_cast<uint32_t>(names->size()), static_cast<uint32_t>(length), type == DT_DIR});
            names->append(d->name, length + 1);
        }
    }
}

// Eight bytes of a name from `at`, the first the highest.
inline uint64_t wordAt(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return __builtin_bswap64(word);
}

// Whether a word holds a 0 byte.
inline bool holdsZeroByte(uint64_t word) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
    return ~(((word & low7) + low7) | word | low7) != 0;
}

// Whether the name at `x` comes before the one at `y` in byte order, two
// names whose first eight bytes are the same, compared eight bytes at a
// time from there. Each is ended by a 0 and followed by at least eight
// bytes, so the word that holds its end can be read whole. Two distinct
// names differ at the end of the shorter or before it, so the bytes after
// an end (another name's) decide nothing.
bool laterBytesBefore(const char* x, const char* y) {
    for (size_t at = 8;; at += 8) {
        uint64_t u = wordAt(x + at), v = wordAt(y + at);
        if (u != v) return u < v;
        if (holdsZeroByte(u)) return false;  // the same name
    }
}

// Channels that look at directories ahead: a walk takes a look in about
// the time one channel makes it, so a few keep well ahead.
constexpr int channelCount = 3;

// Looks made ahead and not yet dropped, at most: each holds its directory
// open, and a walk goes into them one after the other.
constexpr int aheadAtMost = 32;

// A channel without a request looks for one this often for a while before
// it sleeps (`waitForWork`): a walk asks again within a few hundred
// microseconds.
constexpr std::chrono::microseconds lookEvery{20};
constexpr std::chrono::microseconds lookFor{1000};

// How long the program spins for a look a channel is making before it
// sleeps between its looks at it.
constexpr std::chrono::microseconds spinFor{200};

}  // namespace

int readSorted(int fd, std::vector<Found>* found, std::string* names) {
    found->clear();
    names->clear();
    int error = readEntries(fd, found, names);
    names->append(8, '\0');  // room for the last name's last word
    // Compared eight bytes at a time: the names of one directory often
    // share their first bytes and many more.
    const char* all = names->data();
    std::sort(found->begin(), found->end(), [all](const Found& a, const Found& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : laterBytesBefore(all + a.name, all + b.name);
    });
    return error;
}

struct DirectoryReadAhead::Request {
    enum State : uint8_t { asked, making, made };
    std::atomic<State> state{asked};
    bool byChannel = false;  // made by a channel: counted in `begun_`
    int parent = -1;         // the open host directory it is in, open until it is dropped
    std::string hostName;
    Request* previous = nullptr;  // among those asked, while asked
    Request* next = nullptr;
    DirectoryLook look;
};

DirectoryReadAhead::DirectoryReadAhead() = default;

DirectoryReadAhead::~DirectoryReadAhead() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    work_.notify_all();
    for (std::thread& channel : channels_) channel.join();
    for (auto& r : all_)
        if (r->look.fd >= 0) close(r->look.fd);
}

void DirectoryReadAhead::startChannels() {
    started_ = true;
    // Fewer channels, or none: the program then looks for itself.
    for (int i = 0; i < channelCount; ++i) {
        std::thread channel = startChannel("dir channel", [this] { run(); });
        if (!channel.joinable()) break;
        channels_.push_back(std::move(channel));
    }
}

void DirectoryReadAhead::ask(int parent, std::vector<Entry>& entries) {
    Request* chainFirst = nullptr;
    Request* chainLast = nullptr;
    std::unique_lock<std::mutex> hold(lock_);
    for (Entry& e : entries) {
        if (!(e.attributes & attrDirectory) || e.hostName.empty() || e.ahead) continue;
        Request* r;
        if (spare_.empty()) {
            all_.push_back(std::make_unique<Request>());
            r = all_.back().get();
        } else {
            r = spare_.back();
            spare_.pop_back();
        }
        r->state.store(Request::asked, std::memory_order_relaxed);
        r->byChannel = false;
        r->parent = parent;
        r->hostName = e.hostName;
        e.ahead = r;
        r->previous = chainLast;
        r->next = nullptr;
        (chainLast ? chainLast->next : chainFirst) = r;
        chainLast = r;
    }
    if (!chainFirst) return;
    // Ahead of the requests asked before: the walk goes into these first.
    chainLast->next = first_;
    if (first_) first_->previous = chainLast;
    first_ = chainFirst;
    if (!started_) startChannels();
    bool wake = sleeping_ > 0;
    hold.unlock();
    if (wake) work_.notify_all();
}

// A look that fails for any reason is no look: the program then opens and
// reads the directory itself, and meets the error, if any, itself.
bool DirectoryReadAhead::make(Request* r) {
    DirectoryLook& l = r->look;
    l.lookedAt = coarseNow();
    l.fd = openat(r->parent, r->hostName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    int error = l.fd < 0 ? errno : 0;
    if (l.fd >= 0 && (fstat(l.fd, &l.status) != 0 || readSorted(l.fd, &l.found, &l.names) != 0)) {
        close(l.fd);
        l.fd = -1;
    }
    if (l.fd < 0) {
        l.found.clear();
        l.names.clear();
    }
    return !outOfDescriptors(error);
}

DirectoryLook& DirectoryReadAhead::look(Request* r) {
    if (r->state.load(std::memory_order_acquire) != Request::made) {
        std::unique_lock<std::mutex> hold(lock_);
        if (r->state.load(std::memory_order_relaxed) == Request::asked) {
            // Not begun: made here, now.
            unlink(r);
            hold.unlock();
            make(r);
            r->state.store(Request::made, std::memory_order_relaxed);
        } else {
            hold.unlock();
            waitMade(r);
        }
    }
    return r->look;
}

// A look from the host's memory takes some ten microseconds, one from the
// disk far longer.
void DirectoryReadAhead::waitMade(Request* r) {
    auto spinUntil = std::chrono::steady_clock::now() + spinFor;
    while (r->state.load(std::memory_order_acquire) == Request::making) {
        if (std::chrono::steady_clock::now() < spinUntil) {
            for (int i = 0; i < 64; ++i) __builtin_ia32_pause();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

void DirectoryReadAhead::unlink(Request* r) {
    (r->previous ? r->previous->next : first_) = r->next;
    if (r->next) r->next->previous = r->previous;
}

void DirectoryReadAhead::drop(Request* r) {
    std::unique_lock<std::mutex> hold(lock_);
    if (r->state.load(std::memory_order_relaxed) == Request::asked) {
        unlink(r);
    } else if (r->state.load(std::memory_order_relaxed) == Request::making) {
        // Waited for: its parent may be closed next.
        hold.unlock();
        waitMade(r);
        hold.lock();
    }
    if (r->look.fd >= 0) close(r->look.fd);
    r->look.fd = -1;
    spare_.push_back(r);
    if (r->byChannel) {
        --begun_;
        // Room for one more look ahead.
        if (first_ && sleeping_ > 0) {
            hold.unlock();
            work_.notify_one();
        }
    }
}

void DirectoryReadAhead::run() {
    std::unique_lock<std::mutex> hold(lock_);
    auto canBegin = [this] { return first_ && begun_ < aheadAtMost && !givenWay_.load(std::memory_order_relaxed); };
    for (;;) {
        waitForWork(hold, work_, sleeping_, lookEvery, lookFor, [&] { return canBegin() || ending_; });
        if (ending_) return;
        Request* r = first_;
        unlink(r);
        r->state.store(Request::making, std::memory_order_relaxed);
        r->byChannel = true;
        ++begun_;
        hold.unlock();
        // Short of descriptors: the program's own reads come first.
        if (!make(r)) givenWay_.store(true, std::memory_order_relaxed);
        hold.lock();
        r->state.store(Request::made, std::memory_order_release);
    }
}

void DirectoryReadAhead::giveWay() {
    std::unique_lock<std::mutex> hold(lock_);
    givenWay_.store(true, std::memory_order_relaxed);
    // Only the program takes a look's directory, and this is the program:
    // what a channel has made and what it is making is let go here.
    for (auto& r : all_) {
        if (r->state.load(std::memory_order_relaxed) == Request::making) {
            hold.unlock();
            waitMade(r.get());
            hold.lock();
        }
        if (r->state.load(std::memory_order_relaxed) == Request::made && r->look.fd >= 0) {
            close(r->look.fd);
            r->look.fd = -1;
        }
    }
}

}  // namespace dos::host

#include "dos/host/host_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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
            found->push_back(
                {prefix, static_cast<uint32_t>(names->size()), static_cast<uint32_t>(length), type == DT_DIR});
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

}  // namespace dos::host

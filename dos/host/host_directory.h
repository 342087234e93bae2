// Reading a host directory: its ordinary files and directories, sorted by
// their host names, as the program's own reads and the prefetch workers
// both take them.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/host/descriptor.h"

namespace dos::host {

// An entry of a host directory as the host gives it.
struct Found {
    uint64_t prefix;  // its name's first 8 bytes, the first the highest, to sort by
    uint32_t name;    // where its name begins among the names read
    uint32_t length;
    bool directory;
};

// The ordinary files and directories of an open host directory, in byte
// order of their host names; the names go one after the other into
// `names`, each ended by 0, with room after the last for its last word.
// The host's error when the directory could not be read to its end, else 0.
int readSorted(int fd, std::vector<Found>* found, std::string* names);

// Whether a host error is the process's or the system's want of descriptors.
inline bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// The monotonic time a directory is read at, in nanoseconds.
int64_t coarseNow();

// A search that begins this soon after a directory was read takes it as
// it was then: the finder's two searches of one directory cost one read.
constexpr int64_t freshFor = 20 * 1000000;  // nanoseconds

// A host directory opened in its parent: its status, and its entries when
// they were read too (a prefetched listing).
struct HostListing {
    Descriptor directory;  // none: it could not be opened or read
    struct stat status;
    int64_t readAt = 0;  // just before its status was asked for
    bool entriesRead = false;
    std::vector<Found> found;
    std::string names;
};

}  // namespace dos::host

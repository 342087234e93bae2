// Directories read beside the program: a walk over a tree goes on into
// the subdirectories of the directory it just read, and the host's work of
// opening and reading a directory is most of a walk's time. A few worker
// threads read the subdirectories of the directory read last first, so
// that the walk finds the next ones it goes into already read; what the
// walk reaches before a worker does, it reads itself.
#pragma once

#include <memory>
#include <vector>

#include "dos/host/host_directory.h"

namespace dos::host {

struct Entry;

class DirectoryPrefetch {
public:
    DirectoryPrefetch();
    DirectoryPrefetch(const DirectoryPrefetch&) = delete;
    DirectoryPrefetch& operator=(const DirectoryPrefetch&) = delete;
    ~DirectoryPrefetch();  // what is still queued, running or done is let go

    // Queues a read of each directory among `entries` that a walk goes
    // into (their host names in the open host directory `parent`, which
    // stays open until they are released), ahead of those queued before.
    void queue(int parent, const std::vector<Entry>& entries);
    // The prefetched listing of the entry's directory, moved into `out`:
    // read here and now when no worker has begun it, waited for when one
    // is reading it. False when none was queued for the entry.
    bool take(const Entry& entry, HostListing* out);
    // The read of the entry's directory, or of each of `entries`', given
    // up: they are about to go.
    void release(const Entry& entry);
    void release(const std::vector<Entry>& entries);
    // A listing taken and used, back for its room to be read into again:
    // the workers then seldom ask for memory.
    void recycle(HostListing&& used);
    // The program is short of descriptors: every listing done and not yet
    // taken closes its directory (the program reads it itself when it
    // gets there), and no worker begins another.
    void giveWay();

private:
    struct Workers;
    std::unique_ptr<Workers> workers_;
};

}  // namespace dos::host

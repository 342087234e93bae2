// The directories below one just read from the host, read beside the
// program: a walk over a tree goes on into each of them, and the host's
// work of opening and reading a directory is most of a walk's time.
//
// A host directory looked at ahead serves as one looked at by the program
// then: as a listing kept does, it serves a search that begins soon after
// (`lookAgainAfter`), and after that only when its change time is the same.
// Looks are made by a few channels, the subdirectories of the directory read
// last first, so that a walk finds the next ones it goes into already read;
// what the walk reaches before a channel does, it looks at itself.
#pragma once

#include <sys/stat.h>

#include <cerrno>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dos::host {

struct Entry;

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

// The time a look is taken at, in nanoseconds.
int64_t coarseNow();

// Searches that begin this soon after a directory was last looked at take
// it as it was then: the finder's two searches of one directory cost one look.
constexpr int64_t lookAgainAfter = 20 * 1000000;  // nanoseconds

// A host directory looked at: opened in its parent, its status, then its entries.
struct DirectoryLook {
    int fd = -1;  // -1: it could not be opened or looked at
    struct stat status;
    int64_t lookedAt = 0;  // just before its status was asked for
    std::vector<Found> found;
    std::string names;
};

class DirectoryReadAhead {
public:
    struct Request;
    DirectoryReadAhead();
    DirectoryReadAhead(const DirectoryReadAhead&) = delete;
    DirectoryReadAhead& operator=(const DirectoryReadAhead&) = delete;
    ~DirectoryReadAhead();  // every request dropped before

    // Asks for a look at each directory among `entries` (their host names
    // in the open host directory `parent`, which stays open until they are
    // dropped), ahead of what was asked before, and hangs each request on
    // its entry (`Entry::ahead`), whose listing drops it.
    void ask(int parent, std::vector<Entry>& entries);
    // The request's look, made at once when no channel has begun it, waited
    // for when one has. It stays the request's until it is dropped.
    DirectoryLook& look(Request* request);
    // The request given up; a look made is let go, its directory closed.
    void drop(Request* request);
    // The program is short of descriptors: every look made and not yet
    // taken lets its directory go (the program reads it itself when it
    // gets there), and no further look is begun beside the program.
    void giveWay();

private:
    void unlink(Request* r);  // from those asked, with the lock held
    static void waitMade(Request* r);
    void run();
    void startChannels();
    static bool make(Request* r);  // false when it found no descriptor to be had

    std::mutex lock_;
    std::condition_variable work_;
    Request* first_ = nullptr;  // the requests not yet begun, in the order to make them
    int begun_ = 0;     // looks a channel has begun and that are not yet dropped
    int sleeping_ = 0;  // channels no longer looking for a request, which one asked must wake
    bool ending_ = false;
    bool started_ = false;
    // Descriptors ran short: looks are made only when the program asks.
    std::atomic<bool> givenWay_{false};
    std::vector<std::thread> channels_;
    std::vector<std::unique_ptr<Request>> all_;
    std::vector<Request*> spare_;
};

}  // namespace dos::host

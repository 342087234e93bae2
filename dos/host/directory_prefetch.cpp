// Who owns what:
// - The program's thread alone calls the public functions, and alone
//   touches `byEntry`, `all`, `spare` and every job's `entry`, and a job's
//   listing once the job is done (it takes it, closes it or drops it).
// - `lock` guards the queue (`first`, each queued job's links), the
//   `running` and `sleeping` counts, `programWaits` and `ending`; a job's
//   state moves under it, but for a job no worker sees: one the program
//   took out of the queue to read itself, or a spare one it makes ready
//   before it puts it in the queue.
// - A worker owns a job's listing from the moment it moves the job from
//   queued to running until it marks it done (release order: the program
//   sees the listing whole once it reads `done`).
// A job goes queued -> running -> done when a worker reads it, or
// queued -> done when the program reads it itself. At most `runningAtMost`
// jobs are running or done and not yet taken or released at once, for each
// holds a directory open.
//
// The waits: a worker without a job polls for a while before it sleeps on
// `work` (`waitForWork`: waking a sleeping thread costs the program about
// 10 microseconds under a hypervisor, more than a walk's next request
// takes to come); the program, waiting for a job a worker is reading,
// spins for the few microseconds a directory from the host's memory takes,
// then sleeps on `finished` until the worker wakes it.
#include "dos/host/directory_prefetch.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "dos/dos.h"
#include "dos/host/worker_thread.h"
#include "dos/host/speed_ups.h"
#include "dos/host/volume.h"

namespace dos::host {

namespace {

// Workers: a walk takes a listing in about the time one worker reads it,
// so a few keep well ahead; each needs a processor of its own beside the
// program's, or it only takes the program's time.
constexpr int workersAtMost = 3;
constexpr int processorsAtLeast = 2;

int workerCount() {
    if (!speedUpOn(SpeedUp::directoryPrefetch)) return 0;
    cpu_set_t cpus;
    int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    if (usable < processorsAtLeast) return 0;
    return std::min(usable - 1, speedUpOn(SpeedUp::prefetchWorkers) ? workersAtMost : 1);
}

// Listings read ahead and not yet taken, at most: each holds its directory
// open, and a walk goes into them one after the other. Those of the
// directories beside each one above the walk are read early and kept
// until the walk comes to them: on a tree of 20 x 20 x 50 they held 20 of
// 32 places, and the walk kept catching the workers in mid-read.
constexpr int runningAtMost = 96;

// Listings whose room is kept for the jobs to come, at most, and the
// entries each may have room for: a small directory's room serves most.
constexpr size_t roomsKept = 32;
constexpr size_t roomKept = 512;

bool worthKeeping(const HostListing& l) {
    return l.found.capacity() <= roomKept && l.names.capacity() <= 32 * roomKept;
}

// A worker without a job looks for one this often for a while before it
// sleeps: a walk queues again within a few hundred microseconds.
constexpr std::chrono::microseconds pollEvery{20};
constexpr std::chrono::microseconds pollFor{1000};

// How long the program spins for a listing a worker is reading before it
// sleeps until the worker is done.
constexpr std::chrono::microseconds spinFor{200};

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The directories a walk goes into: those a search for ???????? with the
// directory attribute returns as directories and nothing else, neither
// hidden nor with a type.
bool walkGoesInto(const Entry& e) {
    return e.attributes == attrDirectory && !e.hostName.empty() && e.fcbName[8] == ' ';
}

}  // namespace

struct DirectoryPrefetch::Workers {
    struct Job {
        enum State : uint8_t { queued, running, done };
        std::atomic<State> state{queued};
        bool byWorker = false;           // read by a worker: counted in `running`
        int parent = -1;                 // the open host directory it is in, open until it is released
        const char* hostName = nullptr;  // in the parent's listing, which outlives the job
        const Entry* entry = nullptr;
        Job* previous = nullptr;  // in the queue, while queued
        Job* next = nullptr;
        HostListing listing;
    };

    ~Workers();
    void start();
    void work();
    void unlink(Job* j);  // from the queue, `lock` held
    void waitDone(Job* j, std::unique_lock<std::mutex>& hold);
    void release(Job* j);
    static bool read(Job* j);  // false when it found no descriptor to be had

    std::mutex lock;
    std::condition_variable work_;     // a job queued, room to read one, or the end
    std::condition_variable finished;  // a job the program waits for is done
    Job* first = nullptr;              // the queue, in the order to read
    int running = 0;                   // jobs read by a worker, not yet taken or released
    int sleeping = 0;                  // workers asleep on `work_`, which whoever queues must wake
    bool programWaits = false;         // the program sleeps on `finished`
    bool ending = false;
    bool started = false;
    int wanted = 0;                    // workers to start
    std::atomic<bool> gaveWay{false};  // descriptors ran short: no worker begins another
    std::vector<std::thread> threads;
    std::unordered_map<const Entry*, Job*> byEntry;
    std::vector<HostListing> unused;  // room for the jobs to be queued
    std::vector<std::unique_ptr<Job>> all;
    std::vector<Job*> spare;
};

DirectoryPrefetch::DirectoryPrefetch() : workers_(std::make_unique<Workers>()) { workers_->wanted = workerCount(); }

DirectoryPrefetch::~DirectoryPrefetch() = default;

DirectoryPrefetch::Workers::~Workers() {
    {
        std::lock_guard<std::mutex> hold(lock);
        ending = true;
    }
    work_.notify_all();
    for (std::thread& t : threads) t.join();
}

void DirectoryPrefetch::Workers::start() {
    started = true;
    // Fewer workers, or none, when no thread is to be had: the program
    // then reads for itself.
    for (int i = 0; i < wanted; ++i) {
        std::thread t = startWorkerThread("dir prefetch", [this] { work(); });
        if (!t.joinable()) break;
        threads.push_back(std::move(t));
    }
}

void DirectoryPrefetch::queue(int parent, const std::vector<Entry>& entries) {
    Workers& w = *workers_;
    if (w.wanted == 0 || w.gaveWay.load(std::memory_order_relaxed)) return;
    using Job = Workers::Job;
    // The jobs are made ready outside the lock, which the workers poll:
    // only the queue is theirs too.
    Job* chainFirst = nullptr;
    Job* chainLast = nullptr;
    for (const Entry& e : entries) {
        // One a search returned already is behind the walk, or being gone into.
        if (!walkGoesInto(e) || e.detailed) continue;
        auto [at, added] = w.byEntry.try_emplace(&e, nullptr);
        if (!added) continue;
        Job* j;
        if (w.spare.empty()) {
            w.all.push_back(std::make_unique<Job>());
            j = w.all.back().get();
        } else {
            j = w.spare.back();
            w.spare.pop_back();
        }
        at->second = j;
        if (j->listing.found.capacity() == 0 && !w.unused.empty()) {
            j->listing = std::move(w.unused.back());
            w.unused.pop_back();
        }
        j->state.store(Job::queued, std::memory_order_relaxed);
        j->byWorker = false;
        j->parent = parent;
        j->hostName = e.hostName.data();
        j->entry = &e;
        j->previous = chainLast;
        j->next = nullptr;
        (chainLast ? chainLast->next : chainFirst) = j;
        chainLast = j;
    }
    if (!chainFirst) return;
    std::unique_lock<std::mutex> hold(w.lock);
    // Ahead of the jobs queued before: the walk goes into these first.
    chainLast->next = w.first;
    if (w.first) w.first->previous = chainLast;
    w.first = chainFirst;
    if (!w.started) w.start();
    bool wake = w.sleeping > 0;
    hold.unlock();
    if (wake) w.work_.notify_all();
}

// A read that fails for any reason gives no listing: the program then
// opens and reads the directory itself, and meets the error, if any, itself.
bool DirectoryPrefetch::Workers::read(Job* j) {
    HostListing& l = j->listing;
    l.readAt = coarseNow();
    l.directory.reset(openat(j->parent, j->hostName, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    int error = l.directory ? 0 : errno;
    l.entriesRead = l.directory && fstat(l.directory.get(), &l.status) == 0 &&
                    readSorted(l.directory.get(), &l.found, &l.names) == 0;
    if (!l.entriesRead) l = HostListing{};
    return !outOfDescriptors(error);
}

bool DirectoryPrefetch::take(const Entry& entry, HostListing* out) {
    Workers& w = *workers_;
    auto at = w.byEntry.find(&entry);
    if (at == w.byEntry.end()) return false;
    using Job = Workers::Job;
    Job* j = at->second;
    if (j->state.load(std::memory_order_acquire) != Job::done) {
        std::unique_lock<std::mutex> hold(w.lock);
        if (j->state.load(std::memory_order_relaxed) == Job::queued) {
            // Not begun: read here, now.
            w.unlink(j);
            j->state.store(Job::running, std::memory_order_relaxed);
            hold.unlock();
            Workers::read(j);
            j->state.store(Job::done, std::memory_order_relaxed);
        } else {
            w.waitDone(j, hold);
        }
    }
    *out = std::move(j->listing);
    j->listing = HostListing{};
    w.release(j);
    return true;
}

void DirectoryPrefetch::recycle(HostListing&& used) {
    Workers& w = *workers_;
    if (w.wanted == 0 || !worthKeeping(used) || w.unused.size() >= roomsKept) return;
    HostListing& l = w.unused.emplace_back(std::move(used));
    l.directory.reset();
    l.entriesRead = false;
}

void DirectoryPrefetch::Workers::waitDone(Job* j, std::unique_lock<std::mutex>& hold) {
    using State = Job::State;
    if (j->state.load(std::memory_order_acquire) == State::done) return;
    hold.unlock();
    auto spinUntil = std::chrono::steady_clock::now() + spinFor;
    while (j->state.load(std::memory_order_acquire) != State::done && std::chrono::steady_clock::now() < spinUntil)
        for (int i = 0; i < 64; ++i) cpuRelax();
    hold.lock();
    programWaits = true;
    finished.wait(hold, [j] { return j->state.load(std::memory_order_relaxed) == State::done; });
    programWaits = false;
}

void DirectoryPrefetch::Workers::unlink(Job* j) {
    (j->previous ? j->previous->next : first) = j->next;
    if (j->next) j->next->previous = j->previous;
}

// The job back among the spare ones, its directory closed; a worker's
// waited for first, for its parent may be closed next.
void DirectoryPrefetch::Workers::release(Job* j) {
    byEntry.erase(j->entry);
    std::unique_lock<std::mutex> hold(lock);
    if (j->state.load(std::memory_order_relaxed) == Job::queued) {
        unlink(j);
    } else {
        waitDone(j, hold);
    }
    j->listing = HostListing{};
    spare.push_back(j);
    if (j->byWorker) {
        --running;
        // Room to read one more ahead.
        if (first && sleeping > 0) {
            hold.unlock();
            work_.notify_one();
        }
    }
}

void DirectoryPrefetch::release(const Entry& entry) {
    auto at = workers_->byEntry.find(&entry);
    if (at != workers_->byEntry.end()) workers_->release(at->second);
}

void DirectoryPrefetch::release(const std::vector<Entry>& entries) {
    if (workers_->byEntry.empty()) return;
    for (const Entry& e : entries)
        if (walkGoesInto(e)) release(e);
}

void DirectoryPrefetch::Workers::work() {
    std::unique_lock<std::mutex> hold(lock);
    auto canBegin = [this] { return first && running < runningAtMost && !gaveWay.load(std::memory_order_relaxed); };
    for (;;) {
        waitForWork(hold, work_, sleeping, pollEvery, pollFor, [&] { return canBegin() || ending; });
        if (ending) return;
        Job* j = first;
        unlink(j);
        j->state.store(Job::running, std::memory_order_relaxed);
        j->byWorker = true;
        ++running;
        hold.unlock();
        // Short of descriptors: the program's own reads come first.
        if (!read(j)) gaveWay.store(true, std::memory_order_relaxed);
        hold.lock();
        j->state.store(Job::done, std::memory_order_release);
        if (programWaits) finished.notify_all();
    }
}

void DirectoryPrefetch::giveWay() {
    Workers& w = *workers_;
    std::unique_lock<std::mutex> hold(w.lock);
    w.gaveWay.store(true, std::memory_order_relaxed);
    // Only the program takes a listing's directory, and this is the program:
    // what a worker has read or is reading is closed here.
    for (auto& j : w.all) {
        if (j->state.load(std::memory_order_relaxed) == Workers::Job::running) w.waitDone(j.get(), hold);
        if (j->state.load(std::memory_order_relaxed) == Workers::Job::done) j->listing = HostListing{};
    }
}

}  // namespace dos::host

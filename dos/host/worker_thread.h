// Worker threads: threads that work beside the program's own, as a caching
// controller does (the disk cache, the directory prefetch).
#pragma once

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace dos::host {

// A worker started on `work`, shown under `name` by profilers. Signals
// stay with the program's thread. Not joinable when no thread is to be
// had (a process limit): the program then does the work itself.
template <class Work>
std::thread startWorkerThread(const char* name, Work work) {
    std::thread worker;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        worker = std::thread(std::move(work));
        pthread_setname_np(worker.native_handle(), name);
    } catch (const std::system_error&) {
        // Left unstarted: see above.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return worker;
}

// A worker's wait, `hold` held, until `ready`: it looks again every
// `every` for `lookFor`, without being woken, and only then sleeps, counted
// in `sleeping`, until it is woken. Waking a sleeping thread costs the
// program's own thread some 10 microseconds under a hypervisor, so who
// gives a worker work wakes one only when `sleeping` says so.
template <class Ready>
void waitForWork(std::unique_lock<std::mutex>& hold, std::condition_variable& work, int& sleeping,
                 std::chrono::microseconds every, std::chrono::microseconds lookFor, Ready ready) {
    auto lookUntil = std::chrono::steady_clock::now() + lookFor;
    while (!ready() && std::chrono::steady_clock::now() < lookUntil) work.wait_for(hold, every);
    if (ready()) return;
    ++sleeping;
    work.wait(hold, ready);
    --sleeping;
}

}  // namespace dos::host

// The benchmark programs' speed-ups, each turned off by its name in
// DOS_BENCH_OFF (comma-separated: cache, worker, small, lanes, prefetch,
// prefetch-workers), so that what each gains is measured against the same
// program without it. Linked in place of dos/host/speed_ups.cpp into the
// benchmark's programs alone: the shipped programs read no such variable.
#include <cstdlib>
#include <cstring>

#include "dos/host/speed_ups.h"

namespace dos::host {

namespace {

bool named(const char* list, const char* name) {
    size_t length = std::strlen(name);
    for (const char* at = list; *at;) {
        const char* end = std::strchr(at, ',');
        size_t n = end ? static_cast<size_t>(end - at) : std::strlen(at);
        if (n == length && std::strncmp(at, name, n) == 0) return true;
        if (!end) break;
        at = end + 1;
    }
    return false;
}

}  // namespace

bool speedUpOn(SpeedUp which) {
    static const char* off = std::getenv("DOS_BENCH_OFF");
    if (!off) return true;
    switch (which) {
        case SpeedUp::diskCache:
            return !named(off, "cache");
        case SpeedUp::cacheWorker:
            return !named(off, "worker");
        case SpeedUp::smallFiles:
            return !named(off, "small");
        case SpeedUp::wideLanes:
            return !named(off, "lanes");
        case SpeedUp::directoryPrefetch:
            return !named(off, "prefetch");
        case SpeedUp::prefetchWorkers:
            return !named(off, "prefetch-workers");
    }
    return true;
}

}  // namespace dos::host

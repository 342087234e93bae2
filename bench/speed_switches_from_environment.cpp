// The benchmark build's switches: DOS_BENCH_OFF holds the names of the
// speed-ups to leave out, separated by commas ("prefetch,prefetch-workers").
#include <cstdlib>
#include <cstring>

#include "dos/host/speed_switches.h"

namespace dos::host {

bool speedUpOff(const char* name) {
    const char* off = std::getenv("DOS_BENCH_OFF");
    size_t length = std::strlen(name);
    for (const char* at = off; at && *at;) {
        const char* end = std::strchr(at, ',');
        size_t n = end ? static_cast<size_t>(end - at) : std::strlen(at);
        if (n == length && std::strncmp(at, name, n) == 0) return true;
        at = end ? end + 1 : nullptr;
    }
    return false;
}

}  // namespace dos::host

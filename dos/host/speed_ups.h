// The host's speed-ups, by name, so that a benchmark build can turn each
// off and measure what it gains the same way every time. The programs as
// shipped link speed_ups.cpp, where every one is on; the benchmark's
// programs (build/bin/*_switchable) link bench/speed_up_switches.cpp in its
// place.
#pragma once

namespace dos::host {

enum class SpeedUp {
    diskCache,          // large host transfers through the disk cache's buffers
    cacheWorker,        // the cache's transfers made by a worker thread beside the program
    smallFiles,         // a small file read and written straight through, without buffers
    wideLanes,          // the converter's 32-byte line codecs where the processor has them
    directoryPrefetch,  // a walk's next directories opened and read by workers beside the program
    prefetchWorkers,    // more than one prefetch worker
};

bool speedUpOn(SpeedUp which);

}  // namespace dos::host

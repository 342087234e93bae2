// Each speed-up of the host backend can be turned off in the benchmark
// build, so that what it gains is measured the same way each time. The
// programs' own build never turns one off.
#pragma once

namespace dos::host {

// Whether the speed-up of that name is off: "prefetch" (the directory
// prefetch), "prefetch-workers" (more than one prefetch worker).
bool speedUpOff(const char* name);

}  // namespace dos::host

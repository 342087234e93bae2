#include "dos/host/speed_switches.h"

namespace dos::host {

bool speedUpOff(const char*) { return false; }

}  // namespace dos::host

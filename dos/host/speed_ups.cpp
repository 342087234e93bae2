// Alone in its file: a build that links its own speedUpOn leaves this one
// out of the program.
#include "dos/host/speed_ups.h"

namespace dos::host {

bool speedUpOn(SpeedUp) { return true; }

}  // namespace dos::host

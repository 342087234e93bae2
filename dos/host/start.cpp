// A host program's start: the machine from the environment, and the
// terminal or the headless screen for a full-screen program.
#include "dos/dos.h"
#include "dos/host/machine.h"
#include "dos/host/video.h"

namespace dos {

void startProgram(StartKind kind) {
    host::bootFromEnvironment();
    if (kind == screenProgram) host::attachScreen();
}

}  // namespace dos

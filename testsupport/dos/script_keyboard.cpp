// readKey of the programs' test builds (build/dos/test/), for a keyboard fed
// from a script: the key feeder answers a wait with no key left with the
// word FFFFh, which no key of a PC gives. The run then ends as a host run
// ends when its input runs out: the program's end routine, return code 1.
#include "dos/dos.h"
#include "dos/real/keyboard.h"

namespace {

constexpr uint16_t scriptEnded = 0xFFFF;

}  // namespace

// Kept out of line under its own name: the shipped programs' check looks
// for it and must not find it.
extern "C" [[noreturn, gnu::noinline]] void scriptKeysRanOut() {
    dos::real::runEndRoutine();
    dos::terminate(1);
}

uint16_t dos::readKey() {
    uint16_t key = real::nextKey();
    if (key == scriptEnded) scriptKeysRanOut();
    return key;
}

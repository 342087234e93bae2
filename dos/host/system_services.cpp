// BIOS system services (interrupt 15h): the wait of function 86h.
#include <time.h>

#include <cerrno>

#include "dos/dos.h"
#include "dos/host/keyboard.h"
#include "dos/host/machine.h"

namespace dos {

using namespace dos::host;

void waitMicroseconds(uint32_t microseconds) {
    logCall(0x1586);
    beforeKeyWait();
    if (machine().keyboard.source != Keyboard::terminal) return;
    timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) checkSignals();
    afterKeyWait();
}

}  // namespace dos

// The control channel of block devices: 44h subfunction 04h, receive
// control data, handed to the drive's driver.
#include "dos/host/block_device.h"

#include <vector>

#include "dos/host/machine.h"

namespace dos {

using namespace dos::host;

Result receiveControlData(uint8_t drive, void* buffer, uint16_t count) {
    logCall(0x2144);
    checkSignals();
    Machine& m = machine();
    int index = drive == 0 ? m.currentDrive : drive - 1;
    Drive* d = index < m.logicalDrives ? m.drive(index) : nullptr;
    if (!d) return {true, errInvalidDrive};
    if (!d->driver || !d->driver->takesControlReads()) return {true, errInvalidFunction};
    // The driver works on a buffer of exactly the count asked for, no more;
    // what it does not write stays as the caller left it.
    auto* caller = static_cast<uint8_t*>(buffer);
    std::vector<uint8_t> data(caller, caller + count);
    ControlReply reply = d->driver->receiveControlData(data.data(), count);
    for (uint16_t i = 0; i < count; ++i) caller[i] = data[i];
    // A driver's status code n comes back as the extended error 19 + n.
    if (reply.failed) return {true, static_cast<uint16_t>(errWriteProtect + reply.deviceError)};
    return {false, reply.transferred};
}

}  // namespace dos

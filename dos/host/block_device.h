// Block-device drivers as the control channel (44h) reaches them.
#pragma once

#include <cstdint>

namespace dos::host {

// What a driver answers to a control-data read.
struct ControlReply {
    bool failed = false;
    uint8_t deviceError = 0;   // the driver's status code when it failed (12 general failure)
    uint16_t transferred = 0;  // the count it reports, whatever it delivered
};

class BlockDriver {
public:
    virtual ~BlockDriver() = default;
    // Whether the driver takes control reads at all (the control bit of its
    // device attributes); without it DOS refuses them before the driver sees one.
    virtual bool takesControlReads() const { return false; }
    // A control-data read of `count` bytes for its unit: the driver writes
    // what it delivers into `buffer` (at most `count` bytes) and reports a count.
    virtual ControlReply receiveControlData(uint8_t* /*buffer*/, uint16_t /*count*/) { return {true, 3, 0}; }
};

}  // namespace dos::host

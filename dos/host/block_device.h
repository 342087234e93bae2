// Block-device drivers as the control channel (44h) reaches them.
#pragma once

namespace dos::host {

class BlockDriver {
public:
    virtual ~BlockDriver() = default;
};

}  // namespace dos::host

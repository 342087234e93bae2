// The DOS standard output: bytes as the programs write them. A host program
// sends them to file descriptor 1 (buffered, flushed before every wait and at
// the end); a test captures them.
#pragma once

#include <string>

namespace dos::host {

struct Output {
    bool capture = true;
    std::string captured;  // everything written, when capturing
    std::string pending;   // not yet sent to the host

    void put(char c) {
        if (capture) {
            captured.push_back(c);
            return;
        }
        pending.push_back(c);
        if (pending.size() >= 1 << 16) flush();
    }
    void flush();
};

}  // namespace dos::host

// Where buffered line input (0Ah) takes its lines: standard input on the
// host (a terminal line or a line from a pipe), or lines a test scripted.
#pragma once

#include <deque>
#include <string>

namespace dos::host {

struct LineInput {
    bool fromHost = false;             // set by the host wiring
    std::deque<std::string> script;    // a test's lines, taken one per call; none left: input ended
    bool afterCarriageReturn = false;  // a line feed right after it ends no second line
};

}  // namespace dos::host

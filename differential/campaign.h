// What a run of generated cases on both machines found: every case whose
// two outcomes differ, with its seed and what it takes to reproduce it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace differential {

struct Difference {
    std::string program;       // "subdirs", "hexconv", "ramixout"
    uint64_t seed = 0;         // the campaign's seed number of the case
    std::string what;          // the parts that differ, both sides shown
    std::string reproduction;  // the tree, the keys and the rest of the case, as C++
};

struct Campaign {
    int cases = 0;
    int leftOut = 0;  // cases in which DOSBox is known not to be DOS
    std::vector<Difference> differences;
    std::string log;  // DOSBox's own messages when a batch went wrong
};

// The cases of one program for the seeds given, run on the emulation and
// in DOSBox (one start for a batch), compared part by part.
Campaign runFinderCases(const std::vector<uint64_t>& seeds);

// "differs" lines for one part: empty when both sides are the same;
// otherwise the first lines that differ, each side quoted.
std::string partDifference(const std::string& part, const std::string& host, const std::string& dos);

// The whole of a campaign as a report: counts, then each difference.
std::string report(const Campaign& c);

}  // namespace differential

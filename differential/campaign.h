// What a run of generated cases on both machines found: every case whose
// two outcomes differ, with its seed and what it takes to reproduce it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/dosbox.h"

namespace differential {

struct Difference {
    std::string program;       // "subdirs", "hexconv", "ramixout"
    uint64_t seed = 0;         // the campaign's seed number of the case
    std::string what;          // the parts that differ, both sides shown
    std::string reproduction;  // the tree, the keys and the rest of the case, as C++
};

struct Campaign {
    int cases = 0;
    // Cases left out of the comparison, by why: DOSBox is known not to be
    // DOS in them, or the host differs from DOS by design.
    std::map<std::string, int> leftOut;
    std::vector<Difference> differences;
    std::string log;  // DOSBox's own messages when a batch went wrong

    int compared() const;
};

// The DOSBox side of a campaign: the cases split into batches of at most
// `perBatch`, a few of which run at once, each in a DOSBox start of its
// own. `prepare(batch, i)` puts
// case i's disks on the batch's drive C and gives its run; `collect(batch,
// i, outcome)` reads back what the run left there while the batch's folder
// is still there. Both are called from the batches' threads, each case's
// once. What DOSBox itself wrote goes to `log`.
void runInDosbox(size_t cases, const std::function<testsupport::DosCase(testsupport::DosBatch&, size_t)>& prepare,
                 const std::function<void(testsupport::DosBatch&, size_t, const testsupport::DosOutcome&)>& collect,
                 int secondsPerCase, std::string* log, size_t perBatch = 1000);

// The cases of one program for the seeds given, run on the emulation and
// in DOSBox (one start for a batch), compared part by part.
Campaign runFinderCases(const std::vector<uint64_t>& seeds);
Campaign runConverterCases(const std::vector<uint64_t>& seeds);
Campaign runRemoverCases(const std::vector<uint64_t>& seeds);

// With DIFFERENTIAL_SHOW set, each case's keys and what DOSBox showed go
// to standard error, to see what the cases do.
bool showEveryCase();

// "differs" lines for one part: empty when both sides are the same;
// otherwise the first lines that differ, each side quoted.
std::string partDifference(const std::string& part, const std::string& host, const std::string& dos);

// The same for the return code.
std::string codeDifference(int host, int dos);

// The whole of a campaign as a report: counts, then each difference.
std::string report(const Campaign& c);

}  // namespace differential

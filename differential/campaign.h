// What a run of generated cases on both machines found: every case whose
// two outcomes differ, with its seed and what it takes to reproduce it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/dos_tree.h"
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

// The DOS a campaign judges by: DOSBox, or DOSBox-X when
// DIFFERENTIAL_EMULATOR is "dosbox-x".
testsupport::Emulator campaignEmulator();
// Judges by `emulator` from now on, whatever the environment says.
void judgeBy(testsupport::Emulator emulator);

// The DOSBox side of a campaign (in DOSBox-X: one batch, which runs its
// small starts side by side itself): the cases split into batches of at most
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

// One case as the comparison saw it: left out of it and why, or what
// differs (nothing when the two machines agree).
struct Verdict {
    std::string leftOut;
    std::string what;
};

// The fewest of a case's `count` parts (a tree's entries, a drive's files)
// with which it still differs: chunks of them taken away while the case
// with the rest differs, each round's candidates judged in one batch.
// `stillDiffers` gets the parts each candidate keeps.
std::vector<size_t> reducedParts(
    size_t count, const std::function<std::vector<bool>(const std::vector<std::vector<size_t>>&)>& stillDiffers);

// A case reduced that way: `withParts(case, kept)` is the case with the
// parts kept, `judge` as for campaignOf.
template <typename Case, typename WithParts, typename Judge>
Case reducedCase(const Case& c, size_t count, WithParts withParts, Judge judge, std::string* log) {
    std::vector<size_t> kept = reducedParts(count, [&](const std::vector<std::vector<size_t>>& parts) {
        std::vector<Case> candidates;
        for (const std::vector<size_t>& p : parts) candidates.push_back(withParts(c, p));
        std::vector<Verdict> verdicts = judge(candidates, log);
        std::vector<bool> differs;
        for (const Verdict& v : verdicts) differs.push_back(v.leftOut.empty() && !v.what.empty());
        return differs;
    });
    return withParts(c, kept);
}

// A tree of the entries kept, and of nothing whose directory is not kept.
testsupport::Tree treeOf(const testsupport::Tree& tree, const std::vector<size_t>& kept);

// With DIFFERENTIAL_REDUCE set, each case that differs is reduced for its
// reproduction (a DOSBox start for each round).
bool reduceDifferences();

// A program's campaign over its cases: `judge(cases, log)` gives each
// case's verdict; a case that differs is told with `reproduction(case)`,
// and with DIFFERENTIAL_REDUCE set also as `reduce(case, log)` makes it.
template <typename Case, typename Judge, typename Reduce, typename Reproduction>
Campaign campaignOf(const std::string& program, const std::vector<Case>& cases, Judge judge, Reduce reduce,
                    Reproduction reproduction) {
    Campaign campaign;
    campaign.cases = static_cast<int>(cases.size());
    std::string log;
    std::vector<Verdict> verdicts = judge(cases, &log);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!verdicts[i].leftOut.empty()) {
            ++campaign.leftOut[verdicts[i].leftOut];
        } else if (!verdicts[i].what.empty()) {
            std::string text = reproduction(cases[i]);
            if (reduceDifferences()) text += "  reduced, and differing still:\n" + reproduction(reduce(cases[i], &log));
            campaign.differences.push_back({program, cases[i].seed, verdicts[i].what, text});
        }
    }
    if (!campaign.differences.empty()) campaign.log = log;
    return campaign;
}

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

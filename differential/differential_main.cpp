// differential PROGRAM FIRST COUNT: the generated cases of seeds FIRST to
// FIRST + COUNT - 1 of a program (subdirs, hexconv, ramixout) or of all, on the emulation
// and in DOSBox; prints what differs, with each case's seed and
// reproduction, and exits 1 when anything does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "differential/campaign.h"

using namespace differential;

namespace {

Campaign runProgramCases(const std::string& program, const std::vector<uint64_t>& seeds) {
    if (program == "hexconv") return runConverterCases(seeds);
    if (program == "ramixout") return runRemoverCases(seeds);
    return runFinderCases(seeds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: differential subdirs|hexconv|ramixout|all FIRST COUNT\n");
        return 2;
    }
    std::string which = argv[1];
    uint64_t first = std::strtoull(argv[2], nullptr, 10);
    uint64_t count = std::strtoull(argv[3], nullptr, 10);
    std::vector<std::string> programs;
    if (which == "all")
        programs = {"subdirs", "hexconv", "ramixout"};
    else if (which == "subdirs" || which == "hexconv" || which == "ramixout")
        programs = {which};
    else {
        std::fprintf(stderr, "no program %s\n", which.c_str());
        return 2;
    }
    std::vector<uint64_t> seeds;
    for (uint64_t s = first; s < first + count; ++s) seeds.push_back(s);

    auto start = std::chrono::steady_clock::now();
    bool differ = false;
    for (const std::string& p : programs) {
        auto began = std::chrono::steady_clock::now();
        Campaign c = runProgramCases(p, seeds);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("== %s, seeds %llu to %llu (%.0f s): %s", p.c_str(), static_cast<unsigned long long>(first),
                    static_cast<unsigned long long>(first + count - 1), seconds, report(c).c_str());
        differ |= !c.differences.empty();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("== %.0f s in all\n", seconds);
    return differ ? 1 : 0;
}

#include "differential/campaign.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "differential/random_tree.h"

namespace differential {

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        line += c;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

namespace {
std::optional<testsupport::Emulator> chosenEmulator;
}

testsupport::Emulator campaignEmulator() {
    if (chosenEmulator) return *chosenEmulator;
    const char* e = std::getenv("DIFFERENTIAL_EMULATOR");
    return e && std::string(e) == "dosbox-x" ? testsupport::Emulator::dosboxX : testsupport::Emulator::dosbox;
}

void judgeBy(testsupport::Emulator emulator) { chosenEmulator = emulator; }

void runInDosbox(size_t cases, const std::function<testsupport::DosCase(testsupport::DosBatch&, size_t)>& prepare,
                 const std::function<void(testsupport::DosBatch&, size_t, const testsupport::DosOutcome&)>& collect,
                 int secondsPerCase, std::string* log, size_t perBatch) {
    // Some dozens of cases a start at least; two starts at a time, or as
    // many as DIFFERENTIAL_JOBS says (each takes a core).
    const char* jobs = std::getenv("DIFFERENTIAL_JOBS");
    size_t starts = std::clamp<size_t>(jobs ? std::strtoul(jobs, nullptr, 10) : 2, 1, 8);
    size_t batches = std::max((cases + perBatch - 1) / perBatch, std::min<size_t>(starts, (cases + 39) / 40));
    if (campaignEmulator() == testsupport::Emulator::dosboxX) starts = batches = 1;
    std::mutex taken;
    size_t next = 0;
    std::vector<std::thread> workers;
    for (size_t w = 0; w < std::min(starts, batches); ++w) {
        workers.emplace_back([&] {
            for (;;) {
                size_t b;
                {
                    std::lock_guard<std::mutex> lock(taken);
                    if (next == batches) return;
                    b = next++;
                }
                size_t first = cases * b / batches, last = cases * (b + 1) / batches;
                testsupport::DosBatch batch(campaignEmulator());
                std::vector<testsupport::DosCase> runs;
                for (size_t i = first; i < last; ++i) runs.push_back(prepare(batch, i));
                std::vector<testsupport::DosOutcome> outcomes =
                    batch.run(runs, 60 + secondsPerCase * static_cast<int>(last - first));
                for (size_t i = first; i < last; ++i) collect(batch, i, outcomes[i - first]);
                std::lock_guard<std::mutex> lock(taken);
                *log += batch.log;
            }
        });
    }
    for (std::thread& t : workers) t.join();
}

std::vector<size_t> reducedParts(
    size_t count, const std::function<std::vector<bool>(const std::vector<std::vector<size_t>>&)>& stillDiffers) {
    std::vector<size_t> parts(count);
    for (size_t i = 0; i < count; ++i) parts[i] = i;
    size_t chunks = 2;
    for (int round = 0; round < 40 && !parts.empty(); ++round) {
        chunks = std::min(chunks, parts.size());
        std::vector<std::vector<size_t>> candidates;
        for (size_t k = 0; k < chunks; ++k) {
            size_t first = parts.size() * k / chunks, last = parts.size() * (k + 1) / chunks;
            std::vector<size_t> rest(parts.begin(), parts.begin() + static_cast<long>(first));
            rest.insert(rest.end(), parts.begin() + static_cast<long>(last), parts.end());
            candidates.push_back(rest);
        }
        std::vector<bool> differs = stillDiffers(candidates);
        auto found = std::find(differs.begin(), differs.end(), true);
        if (found != differs.end()) {
            parts = candidates[static_cast<size_t>(found - differs.begin())];
            chunks = std::max<size_t>(2, chunks - 1);
        } else if (chunks < parts.size()) {
            chunks = std::min(parts.size(), 2 * chunks);
        } else {
            break;
        }
    }
    return parts;
}

testsupport::Tree treeOf(const testsupport::Tree& tree, const std::vector<size_t>& kept) {
    testsupport::Tree t;
    std::vector<std::string> directories = {""};
    for (size_t i : kept) {
        const testsupport::TreeEntry& e = tree.entries[i];
        size_t cut = e.path.rfind('\\');
        std::string parent = e.isLabel() || cut == std::string::npos ? "" : e.path.substr(0, cut);
        if (std::find(directories.begin(), directories.end(), parent) == directories.end()) continue;
        if (e.isDirectory()) directories.push_back(e.path);
        t.entries.push_back(e);
    }
    return t;
}

bool reduceDifferences() { return std::getenv("DIFFERENTIAL_REDUCE") != nullptr; }

bool showEveryCase() { return std::getenv("DIFFERENTIAL_SHOW") != nullptr; }

std::string partDifference(const std::string& part, const std::string& host, const std::string& dos) {
    if (host == dos) return {};
    std::vector<std::string> h = linesOf(host), d = linesOf(dos);
    std::ostringstream text;
    text << "  " << part << " differs";
    const std::string dosName = testsupport::emulatorName(campaignEmulator());
    if (h.size() != d.size())
        text << " (" << h.size() << " lines on the emulation, " << d.size() << " in " << dosName << ")";
    text << ":\n";
    int shown = 0;
    for (size_t i = 0; i < std::max(h.size(), d.size()) && shown < 4; ++i) {
        std::string a = i < h.size() ? h[i] : "", b = i < d.size() ? d[i] : "";
        if (a == b) continue;
        ++shown;
        text << "    line " << i + 1 << ", emulation: " << quoted(a) << "\n";
        text << "    line " << i + 1 << ", " << dosName << ":"
             << std::string(dosName.size() < 10 ? 10 - dosName.size() : 1, ' ') << quoted(b) << "\n";
    }
    return text.str();
}

std::string codeDifference(int host, int dos) {
    if (host == dos) return {};
    return "  return code differs: emulation " + std::to_string(host) + ", " +
           testsupport::emulatorName(campaignEmulator()) + " " + std::to_string(dos) + "\n";
}

int Campaign::compared() const {
    int out = 0;
    for (const auto& [why, count] : leftOut) out += count;
    return cases - out;
}

std::string report(const Campaign& c) {
    std::ostringstream text;
    text << c.cases << " cases, " << c.compared() << " compared, " << c.differences.size() << " differ\n";
    for (const auto& [why, count] : c.leftOut) text << "  " << count << " left out: " << why << "\n";
    for (const Difference& d : c.differences) {
        text << "\n"
             << d.program << " seed " << d.seed << ":\n"
             << d.what << "  reproduction:\n"
             << d.reproduction << "\n";
    }
    if (!c.differences.empty() && !c.log.empty()) {
        // The end of what DOSBox wrote: where a start went wrong.
        size_t from = c.log.size();
        for (int lines = 0; lines < 20 && from > 0; ++lines) from = c.log.rfind('\n', from - 1);
        text << "\nDOSBox, the end of what it wrote:\n" << c.log.substr(from == std::string::npos ? 0 : from) << "\n";
    }
    return text.str();
}

}  // namespace differential

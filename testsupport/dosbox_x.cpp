// DOSBox-X as a second DOS: node runs the npm package's WebAssembly build
// through dosbox_x.js, which gives drive C:'s files back when the batch
// has ended.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "testsupport/blackbox.h"
#include "testsupport/dosbox.h"
#include "testsupport/temp_tree.h"

#ifndef DOS_DIR
#define DOS_DIR "build/dos"
#endif
#ifndef EMULATORS_DIR
#define EMULATORS_DIR "build/node/node_modules/emulators"
#endif
#ifndef DOSBOX_X_RUNNER
#define DOSBOX_X_RUNNER "testsupport/dosbox_x.js"
#endif

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// As fast as the host allows, no sound, disks without a modelled data rate.
std::string configuration(const std::string& cycles, const std::string& machine) {
    return "[cpu]\ncore=normal\ncycles=" + cycles + "\n" + machine + "\n" + quietMachine() +
           "[dos]\nkeyboardlayout=none\nhard drive data rate limit=0\nfloppy drive data rate limit=0\n";
}

bool nameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '~' || c == '-' || c == '.' || c == '$';
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Whether `lines` name `name` as a whole name (a file, or a folder of a path).
bool named(const std::string& lines, const std::string& name) {
    for (size_t at = lines.find(name); at != std::string::npos; at = lines.find(name, at + 1)) {
        size_t end = at + name.size();
        if ((at == 0 || !nameCharacter(lines[at - 1])) && (end == lines.size() || !nameCharacter(lines[end])))
            return true;
    }
    return false;
}

}  // namespace

BatchRun runDosboxXBatch(const std::string& directory, const std::vector<std::string>& commands, int timeoutSeconds,
                         const std::string& cycles, const std::string& machine) {
    TempTree home;
    std::ofstream(home / "dosbox-x.conf") << configuration(cycles, machine);
    {
        std::ofstream batch(directory + "/RUN.BAT", std::ios::binary);
        for (const std::string& c : commands) batch << c << "\r\n";
    }
    RunOptions options;
    options.args = {DOSBOX_X_RUNNER, EMULATORS_DIR, directory, home / "dosbox-x.conf", std::to_string(timeoutSeconds)};
    options.env = {{"HOME", home.path()}};
    // The script's own limit cannot fire while the emulator keeps node's
    // loop busy: this one ends it.
    options.timeoutSeconds = timeoutSeconds + 2;
    RunResult r = run(findProgram("node"), "", options);
    return {r.status, r.timedOut || r.status == 124, r.err};
}

std::string dosboxXMissing() {
    if (findProgram("node").empty()) return "node is not installed (scripts/setup.sh installs it)";
    if (!fs::exists(std::string(EMULATORS_DIR) + "/dist/wdosbox-x.wasm"))
        return "the npm package emulators is not in " EMULATORS_DIR
               " (ensure_node_packages of scripts/setup.sh puts it there)";
    if (std::string(DOS_DIR).empty() || !fs::exists(dosProgram("KEYFEED.COM")))
        return "this build makes no 16-bit programs";
    return {};
}

// A few cases a start, several starts side by side. A start has its own
// drive C: with the programs and the files its command lines name (a
// disk image, a case's folder); what it leaves there comes back into the
// batch's drive C: when it ended. A start that died is made again from
// the batch's files; a start of several cases that died every time is
// tried case by case.
void DosBatch::runDosboxX(const std::vector<DosCase>& cases, const std::vector<size_t>& which, bool testBuilds,
                          int timeoutSeconds, std::vector<DosOutcome>& outcomes) {
    const std::string c = folder_ + "/c";
    std::vector<std::vector<std::string>> lines(cases.size());
    for (size_t i : which) addCase(i, cases[i], testBuilds, lines[i]);

    std::mutex lock;  // over the batch's drive C: and the log
    std::atomic<int> starts{0};
    auto runStart = [&](const std::vector<size_t>& group) {
        std::vector<std::string> batch = {"@ECHO OFF"};
        for (size_t i : group) batch.insert(batch.end(), lines[i].begin(), lines[i].end());
        std::string named_;
        for (const std::string& l : batch) named_ += upper(l) + "\n";
        int limit = std::min(timeoutSeconds, 30 + 20 * static_cast<int>(group.size()));
        // A start that died on its own (the emulator's fault, a second
        // or so in) is tried again without counting against the attempts,
        // up to `deathsForgiven` times; one out of time always counts.
        int forgiven = 0;
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            std::string own = folder_ + "/start" + std::to_string(starts++);
            std::vector<std::string> given;
            {
                std::lock_guard<std::mutex> held(lock);
                fs::create_directories(own);
                for (const auto& e : fs::directory_iterator(c)) {
                    std::string name = e.path().filename().string();
                    if (e.path().extension() != ".COM" && !named(named_, upper(name))) continue;
                    fs::copy(e.path(), own + "/" + name, fs::copy_options::recursive);
                    given.push_back(name);
                }
            }
            BatchRun r = runDosboxXBatch(own, batch, limit, cycles, machine);
            std::lock_guard<std::mutex> held(lock);
            if (r.status == 0) {
                for (const std::string& name : given)
                    if (!fs::exists(own + "/" + name)) fs::remove_all(c + "/" + name);
                for (const auto& e : fs::directory_iterator(own)) {
                    std::string name = e.path().filename().string();
                    if (e.path().extension() == ".COM" || name == "RUN.BAT") continue;
                    fs::remove_all(c + "/" + name);
                    fs::copy(e.path(), c + "/" + name, fs::copy_options::recursive);
                }
                fs::remove_all(own);
                return true;
            }
            log += "DOSBox-X start of cases";
            for (size_t i : group) log += " " + std::to_string(i);
            log += r.timedOut ? ": out of time\n" : ": died\n" + r.log;
            if (!getenv("KEEP_DOSBOX_BATCH")) fs::remove_all(own);
            if (!r.timedOut && forgiven < deathsForgiven) {
                ++forgiven;
                --attempt;
            }
        }
        return false;
    };

    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < which.size(); i += casesPerStart) {
        groups.emplace_back();
        for (size_t j = i; j < std::min(which.size(), i + casesPerStart); ++j) groups.back().push_back(which[j]);
    }
    std::vector<std::string> failures(cases.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t g = next++; g < groups.size(); g = next++) {
            if (runStart(groups[g])) continue;
            for (size_t i : groups[g]) {
                if (groups[g].size() > 1 && runStart({i})) continue;
                failures[i] = "DOSBox-X died or ran out of time in every start of this case";
            }
        }
    };
    // Starts side by side, as many as the machine has processors for
    // (DOSBOX_X_STARTS sets it).
    cpu_set_t processors;
    unsigned parallel = sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 1;
    parallel = std::max(1u, std::min(4u, parallel));
    if (const char* v = getenv("DOSBOX_X_STARTS")) parallel = std::max(1, atoi(v));
    parallel = std::min<unsigned>(parallel, static_cast<unsigned>(groups.size()));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < parallel; ++t) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();

    for (size_t i : which) {
        collect(i, testBuilds, outcomes[i]);
        if (!outcomes[i].ran) outcomes[i].failure = failures[i].empty() ? "no result from the key feeder" : failures[i];
    }
}

}  // namespace testsupport

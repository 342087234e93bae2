/*
 * Writes a list of DOS commands to RUN.BAT, starts DOSBox on it without display or sound, and
 * returns its exit status, whether it timed out and what it printed. The DOSBox configuration and
 * HOME live in a temporary tree that is gone when the call returns, while RUN.BAT stays in the
 * caller's directory.
 */
#include "testsupport/dosbox_batch.h"

#include <filesystem>
#include <fstream>

#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"

#ifndef DOS_DIR
#define DOS_DIR ""
#endif

namespace testsupport {

namespace {

// As fast as the host allows, no sound, no devices beyond the DOS ones.
const char configuration[] =
    "[cpu]\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\n";

}  // namespace

BatchRun runDosboxBatch(const std::string& directory, const std::vector<std::string>& commands,
                        int timeoutSeconds) {
    TempTree home;  // DOSBox keeps its own files under HOME
    std::ofstream(home / "dosbox.conf") << configuration;
    {
        std::ofstream batch(directory + "/RUN.BAT", std::ios::binary);
        for (const std::string& c : commands) batch << c << "\r\n";
        // Without EXIT the DOSBox shell would wait for more input after the last command, until
        // the time limit.
        batch << "EXIT\r\n";
    }
    RunOptions options;
    options.args = {"-conf", home / "dosbox.conf", "-c", "mount c \"" + directory + "\"", "-c", "c:", "-c",
                    "RUN.BAT"};
    options.env = {{"HOME", home.path()}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
    options.timeoutSeconds = timeoutSeconds;
    RunResult r = run(findProgram("dosbox"), "", options);
    // The log is all of standard output followed by all of standard error, so the two are not in
    // time order.
    return {r.status, r.timedOut, r.out + r.err};
}

std::string dosboxMissing() {
    if (findProgram("dosbox").empty()) return "DOSBox is not installed";
    if (std::string(DOS_DIR).empty() || !std::filesystem::is_directory(DOS_DIR))
        return "this build makes no 16-bit programs";
    return {};
}

std::string dosProgram(const std::string& name) { return std::string(DOS_DIR) + "/" + name; }

}  // namespace testsupport

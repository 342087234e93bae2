// One headless DOSBox start that runs a batch of DOS commands with drive C
// mounted on a host directory, for tests of the 16-bit programs. What the
// commands write is looked at in files they redirect to on drive C.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct BatchRun {
    int status = -1;
    bool timedOut = false;
    std::string log;  // DOSBox's own messages
};

// Writes the commands as C:\RUN.BAT into `directory` (EXIT after the last)
// and runs it, C: current. A start that runs out of time is ended.
BatchRun runDosboxBatch(const std::string& directory, const std::vector<std::string>& commands,
                        int timeoutSeconds = 60);

// Why DOSBox tests cannot run here (no DOSBox, or a build without the
// 16-bit programs); empty when they can.
std::string dosboxMissing();

// The path of a built 16-bit program ("RAMIXOUT.COM") in build/dos.
std::string dosProgram(const std::string& name);

}  // namespace testsupport

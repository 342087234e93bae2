// Running a built program as a user would: keys on standard input, the
// environment's drive mounts, and what it writes collected.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
    bool timedOut = false;
};

struct RunOptions {
    std::vector<std::string> args = {};                         // after the program name
    std::vector<std::pair<std::string, std::string>> env = {};  // added to a clean environment
    std::string directory = {};                                 // working directory; empty: inherit
    int timeoutSeconds = 30;
    bool stdinClosed = false;  // no standard input at all
};

// The path of a built program in build/bin.
std::string binary(const std::string& name);

// The full path of a program on PATH (or in /usr/sbin and /sbin, where the
// file-system tools live); empty when there is none.
std::string findProgram(const std::string& name);

RunResult run(const std::string& program, const std::string& input, const RunOptions& options = {});

// The limit of descriptors (prlimit --nofile) under which a program run
// leaves exactly `spare` descriptors free: the standard three and what
// this process passes on (descriptors without close-on-exec) below the
// limit are taken.
int descriptorLimitLeaving(int spare);

}  // namespace testsupport

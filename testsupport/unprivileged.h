// Running a built program as a user without privileges. Root reads and
// searches every directory whatever its mode, so a test of what an
// ordinary user meets runs the program as nobody (through setpriv) when it
// runs as root. Nobody cannot reach a build below a private home
// directory: the program then runs from a copy in a folder anyone can
// search, removed at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "testsupport/blackbox.h"

namespace testsupport {

class Unprivileged {
public:
    // `name`: a program in build/bin.
    explicit Unprivileged(const std::string& name);
    ~Unprivileged();
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // Empty when the program can be run so; else why not, for a skip.
    const std::string& why() const { return why_; }
    bool asNobody() const { return asNobody_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Runs the program as testsupport::run does, `options.args` its
    // arguments; `through` (a tool with its options that starts the
    // program) comes between the change of user and the program.
    RunResult run(const std::string& input, RunOptions options, const std::vector<std::string>& through = {}) const;

private:
    std::string why_;
    bool asNobody_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string copyFolder_;
    std::string path_;  // the program as the user runs it
};

// The first directory from the root down to `path` (itself included) that
// a user other than its owner and group cannot search; empty when there is
// none.
std::string unsearchableForOthers(const std::string& path);

}  // namespace testsupport

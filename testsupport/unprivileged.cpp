/*
 * The constructor settles which file to start and under which ids, and run() builds each command
 * from that. Its early returns either leave why_ empty, meaning ready, or fill it with the reason
 * to skip; run() does not check this itself, so ask why() first. The object owns the copy's folder
 * and must outlive the runs.
 */
#include "testsupport/unprivileged.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace testsupport {

namespace {
const char* const setpriv = "/usr/bin/setpriv";
}

std::string unsearchableForOthers(const std::string& path) {
    fs::path whole = fs::absolute(path).lexically_normal(), partial;
    for (const fs::path& part : whole) {
        partial /= part;
        struct stat s;
        // The walk ends at the first part that is missing or no directory, so the program file's
        // own mode is not judged. With /root at mode 0700, /root/build/x gives "/root".
        if (stat(partial.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) break;
        if (!(s.st_mode & S_IXOTH)) return partial.string();
    }
    return "";
}

Unprivileged::Unprivileged(const std::string& name) : path_(binary(name)) {
    if (geteuid() != 0) return;  // already an ordinary user: the program as built
    asNobody_ = true;
    if (access(setpriv, X_OK) != 0) {
        why_ = "running as root, and setpriv is missing to run the program as an ordinary user";
        return;
    }
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody) {
        why_ = "running as root, and there is no user nobody to run the program as";
        return;
    }
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    if (unsearchableForOthers(path_).empty()) return;

    std::string templ = (fs::temp_directory_path() / "program.XXXXXX").string();
    if (!mkdtemp(templ.data())) {
        why_ = std::string("no folder for a copy of the program that nobody can reach (mkdtemp: ") +
               std::strerror(errno) + ")";
        return;
    }
    // Recorded before the copying, so that the destructor removes the folder even when a later
    // step fails.
    copyFolder_ = templ;
    std::error_code ec;
    // mkdtemp creates the folder with mode 0700, which would shut nobody out.
    fs::permissions(copyFolder_, fs::perms(0755), ec);
    std::string copy = copyFolder_ + "/" + name;
    if (ec || !fs::copy_file(path_, copy, ec) || ec) {
        why_ = "cannot copy " + path_ + " to " + copy + ": " + ec.message();
        return;
    }
    fs::permissions(copy, fs::perms(0755), ec);
    path_ = copy;
    // The temporary directory may itself lie below a closed one.
    if (std::string closed = unsearchableForOthers(copyFolder_); !closed.empty())
        why_ = "no folder that nobody can reach for a copy of the program: " + closed + " is closed to others";
}

Unprivileged::~Unprivileged() {
    if (copyFolder_.empty()) return;
    std::error_code ec;
    fs::remove_all(copyFolder_, ec);
}

RunResult Unprivileged::run(const std::string& input, RunOptions options,
                            const std::vector<std::string>& through) const {
    std::vector<std::string> command;
    if (asNobody_)
        command = {setpriv, "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_), "--clear-groups"};
    command.insert(command.end(), through.begin(), through.end());
    command.push_back(path_);
    command.insert(command.end(), options.args.begin(), options.args.end());
    // The first word is the program to start, the rest its arguments. As root with `through`
    // {"tool", "-f"}, setpriv starts and receives its three options, tool, -f, path_, then the
    // caller's arguments.
    options.args.assign(command.begin() + 1, command.end());
    return testsupport::run(command.front(), input, options);
}

}  // namespace testsupport

#include "testsupport/blackbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#ifndef BIN_DIR
#define BIN_DIR "build/bin"
#endif

namespace testsupport {

std::string binary(const std::string& name) {
    if (const char* dir = getenv("DOS_BIN_DIR")) return std::string(dir) + "/" + name;
    return std::string(BIN_DIR) + "/" + name;
}

std::string findProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::istringstream dirs(std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

RunResult run(const std::string& program, const std::string& input, const RunOptions& options) {
    int in[2], out[2], err[2];
    // Close-on-exec: a program started from another thread at the same time
    // must not hold these pipes open.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (options.stdinClosed) close(0);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        std::vector<std::string> envText;
        for (const char* keep : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            bool given = false;  // what the test sets takes the place of what it has
            for (auto& [k, v] : options.env) given |= k == keep;
            if (const char* v = getenv(keep); v && !given) envText.push_back(std::string(keep) + "=" + v);
        }
        for (auto& [k, v] : options.env) envText.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText{program};
        argText.insert(argText.end(), options.args.begin(), options.args.end());
        std::vector<char*> argv;
        for (auto& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    RunResult result;
    size_t written = 0;
    if (input.empty()) close(in[1]), in[1] = -1;
    double deadline = now() + options.timeoutSeconds;
    int open = 2;
    while (open > 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        int n = in[1] >= 0 ? 3 : 2;
        int left = static_cast<int>((deadline - now()) * 1000);
        if (left <= 0) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        if (poll(fds, n, left) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                char buf[65536];
                ssize_t got = read(fds[i].fd, buf, sizeof buf);
                if (got <= 0) {
                    fds[i].fd = -1;
                    close(i == 0 ? out[0] : err[0]);
                    (i == 0 ? out[0] : err[0]) = -1;
                    --open;
                } else {
                    (i == 0 ? result.out : result.err).append(buf, got);
                }
            }
        }
        if (out[0] < 0 && err[0] < 0) break;
        if (n == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in[1], input.data() + written, input.size() - written);
            if (put > 0) written += put;
            if (put < 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    if (out[0] >= 0) close(out[0]);
    if (err[0] >= 0) close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

int descriptorLimitLeaving(int spare) {
    for (int limit = 3, free = 0;; ++limit) {
        if (free == spare) return limit;
        int flags = fcntl(limit, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC)) ++free;
    }
}

}  // namespace testsupport

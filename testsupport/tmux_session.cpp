#include "testsupport/tmux_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "testsupport/blackbox.h"

namespace testsupport {

namespace {

const char* const session = "test";

std::string withoutTrailingBlanks(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

}  // namespace

std::string TmuxSession::tmuxProgram() { return findProgram("tmux"); }

TmuxSession::TmuxSession(const std::vector<std::pair<std::string, std::string>>& env, int columns, int rows) {
    program_ = tmuxProgram();
    if (program_.empty()) {
        why_ = "tmux is not installed";
        return;
    }
    socket_ = files_ / "tmux.socket";
    RunOptions options;
    options.env = env;
    options.args = {"-S",          socket_,
                    "-f",          "/dev/null",
                    "new-session", "-d",
                    "-s",          session,
                    "-x",          std::to_string(columns),
                    "-y",          std::to_string(rows),
                    "/bin/sh"};
    RunResult r = run(program_, "", options);
    if (r.status != 0) {
        why_ = "tmux would not start a session: " + r.err;
        return;
    }
    started_ = true;
    std::string tty;
    if (tmux({"display-message", "-p", "-t", session, "#{pane_tty}"}, &tty)) {
        tty.erase(tty.find_last_not_of("\n") + 1);
        paneTty_ = tty;
    }
}

TmuxSession::~TmuxSession() {
    if (started_) tmux({"kill-server"});
}

bool TmuxSession::tmux(const std::vector<std::string>& args, std::string* out) {
    RunOptions options;
    options.args = {"-S", socket_};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.timeoutSeconds = 10;
    RunResult r = run(program_, "", options);
    if (out) *out = r.out;
    return r.status == 0;
}

void TmuxSession::type(const std::string& text, bool enter) {
    if (!text.empty()) tmux({"send-keys", "-t", session, "-l", text});
    if (enter) tmux({"send-keys", "-t", session, "Enter"});
}

std::string TmuxSession::screen() {
    std::string out;
    tmux({"capture-pane", "-p", "-t", session}, &out);
    return withoutTrailingBlanks(out);
}

bool TmuxSession::waitFor(const std::string& text, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (screen().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TmuxSession::shellAnswers(const std::string& word, int timeoutMs) {
    type("echo " + word, true);
    // The command as typed, echoed by the terminal, and the answer at the
    // start of the next line (the rest of that line may still show what a
    // program left on the screen).
    std::string answered = "echo " + word + "\n" + word;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::string shown = screen();
        for (size_t at = shown.find(answered); at != std::string::npos; at = shown.find(answered, at + 1)) {
            char after = shown[at + answered.size()];  // the screen text ends with '\n'
            if (after == '\n' || after == ' ') return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TmuxSession::resize(int columns, int rows) {
    return tmux({"resize-window", "-t", session, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

bool TmuxSession::terminalMode(termios* mode) {
    if (paneTty_.empty()) return false;
    int fd = open(paneTty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool read = tcgetattr(fd, mode) == 0;
    close(fd);
    return read;
}

}  // namespace testsupport

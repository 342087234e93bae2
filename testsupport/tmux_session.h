// A shell in a real terminal, driven from a test through tmux: keys typed
// into the pane, the pane's screen read back, the pane's terminal mode
// looked at from outside. Each session has its own tmux server on a
// private socket, taken down when the session ends.
#pragma once

#include <termios.h>

#include <string>
#include <utility>
#include <vector>

#include "testsupport/temp_tree.h"

namespace testsupport {

class TmuxSession {
public:
    // The full path of tmux on PATH, or empty when it is missing.
    static std::string tmuxProgram();

    // Starts /bin/sh in a pane of the given size, its environment a clean
    // one with `env` added. `started()` is false (and `why()` says why)
    // when tmux is missing or would not start.
    explicit TmuxSession(const std::vector<std::pair<std::string, std::string>>& env = {}, int columns = 80,
                         int rows = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }
    const std::string& why() const { return why_; }

    // Types the text as it stands (no key names), then Enter when asked.
    void type(const std::string& text, bool enter = false);
    // The pane's screen now, one line per row, trailing blanks removed.
    std::string screen();
    // Waits until `text` is on the screen, or the time runs out.
    bool waitFor(const std::string& text, int timeoutMs = 30000);
    // Types `echo <word>` and waits for the word to come back at the start
    // of the next line: the shell reads lines, runs them and answers.
    bool shellAnswers(const std::string& word, int timeoutMs = 30000);
    // Gives the window (and so the pane's terminal) a new size, as a user
    // dragging the terminal's edge does.
    bool resize(int columns, int rows);
    // The pane terminal's mode as it is now; false when it cannot be read.
    bool terminalMode(termios* mode);

    // A folder for the test's files, removed with the session.
    const TempTree& files() const { return files_; }

private:
    bool tmux(const std::vector<std::string>& args, std::string* out = nullptr);
    TempTree files_;
    std::string program_;
    std::string socket_;
    std::string paneTty_;
    bool started_ = false;
    std::string why_;
};

}  // namespace testsupport

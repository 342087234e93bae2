// Which front end shows the screen model of a host program, and the
// headless one: nothing is shown while the program runs, and the whole
// screen goes to standard output when the run ends.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/host/machine.h"
#include "dos/host/terminal_screen.h"
#include "dos/host/video.h"

namespace dos::host {

namespace {

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nowhere to write: the screen is lost with it
        done += static_cast<size_t>(n);
    }
}

void showHeadlessScreen() {
    machine().output.flush();
    writeAll(1, machine().video.screenText());
}

}  // namespace

void attachScreen() {
    if (isatty(0) && isatty(1)) {
        startTerminalScreen();
        return;
    }
    machine().video.columns = headlessColumns(getenv("COLUMNS"));
    addExitHook(showHeadlessScreen);
}

}  // namespace dos::host

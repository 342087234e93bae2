// Buffered line input (0Ah): one line from standard input into the
// caller's buffer. A terminal gives it in canonical mode, with the
// terminal's own echo and editing; a line from a pipe or a file, or a
// test's scripted line, is echoed as DOS echoes redirected input.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/host/keyboard.h"
#include "dos/host/machine.h"

namespace dos::host {

namespace {

// False when input ended before a line began.
bool readTerminalLine(std::string* line) {
    termios saved{};
    bool restore = false;
    if (tcgetattr(0, &saved) == 0) {
        termios canonical = saved;
        canonical.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ISIG;
        canonical.c_iflag |= ICRNL;
        if (canonical.c_lflag != saved.c_lflag || canonical.c_iflag != saved.c_iflag)
            restore = tcsetattr(0, TCSANOW, &canonical) == 0;
    }
    bool any = false;
    char chunk[256];
    for (;;) {
        if (waitForStandardInput(-1) < 0) {
            if (restore) tcsetattr(0, TCSANOW, &saved);
            endBySignal();
        }
        ssize_t n = read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        std::string part(chunk, static_cast<size_t>(n));
        size_t end = part.find('\n');
        line->append(part, 0, end);
        if (end != std::string::npos) break;
    }
    if (restore) tcsetattr(0, TCSANOW, &saved);
    return any;
}

// One byte at a time, so that nothing after the line is taken from the pipe.
bool readRedirectedLine(LineInput& input, std::string* line) {
    bool any = false;
    for (;;) {
        char c;
        if (waitForStandardInput(-1) < 0) endBySignal();
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c == '\n' && input.afterCarriageReturn && !any) {  // the rest of a CR LF pair
            input.afterCarriageReturn = false;
            continue;
        }
        any = true;
        input.afterCarriageReturn = c == '\r';
        if (c == '\r' || c == '\n') break;
        line->push_back(c);
    }
    return any;
}

}  // namespace

}  // namespace dos::host

namespace dos {

using namespace dos::host;

void bufferedInput(uint8_t* buffer) {
    logCall(0x210A);
    checkSignals();
    Machine& m = machine();
    size_t capacity = buffer[0];
    if (capacity == 0) return;
    std::string line;
    bool taken;
    bool echo = true;
    if (!m.lineInput.fromHost) {
        taken = !m.lineInput.script.empty();
        if (taken) {
            line = m.lineInput.script.front();
            m.lineInput.script.pop_front();
        }
    } else if (isatty(0)) {
        m.output.flush();  // the question stands before the wait
        taken = readTerminalLine(&line);
        echo = false;  // the terminal echoed it
    } else {
        m.output.flush();
        taken = readRedirectedLine(m.lineInput, &line);
    }
    // Room for capacity - 1 characters and the closing carriage return.
    size_t stored = line.size() < capacity - 1 ? line.size() : capacity - 1;
    buffer[1] = static_cast<uint8_t>(stored);
    for (size_t i = 0; i < stored; ++i) buffer[2 + i] = static_cast<uint8_t>(line[i]);
    buffer[2 + stored] = '\r';
    if (taken && echo) {
        for (size_t i = 0; i < stored; ++i) m.output.put(line[i]);
        m.output.put('\r');
    }
}

}  // namespace dos

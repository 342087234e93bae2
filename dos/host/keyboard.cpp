// The keyboard services: BIOS read key (16h function 0), peek key (16h
// function 1) and DOS flush input (21h 0Ch), on scripted keys, a pipe or
// the terminal.
#include "dos/host/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/dos.h"
#include "dos/host/machine.h"

namespace dos::host {

namespace {

// How long the rest of an escape sequence may take to follow the escape
// byte before the escape counts as the Esc key alone.
constexpr int escapeWaitMs = 40;

constexpr int noByte = -1;      // nothing within the time allowed
constexpr int endOfInput = -2;  // the input has run out

// --- the terminal's mode -------------------------------------------------

// The terminal is the process's, so its mode is kept here, not per machine.
termios savedMode;
bool modeChanged = false;
bool breakIsKeyApplied = false;
bool restoreRegistered = false;

void restoreTerminal() {
    if (!modeChanged) return;
    tcsetattr(0, TCSANOW, &savedMode);
    modeChanged = false;
}

// Raw input: no echo, one key at a time, Enter as 13. Where the break key
// is the system's, Ctrl-C stays a signal that ends the program; taken over,
// it arrives as the byte 3.
void applyTerminalMode(bool breakIsKey) {
    if (modeChanged && breakIsKeyApplied == breakIsKey) return;
    if (!modeChanged && tcgetattr(0, &savedMode) != 0) return;
    if (!restoreRegistered) {
        restoreRegistered = true;
        addExitHook(restoreTerminal);
        std::atexit(restoreTerminal);
    }
    termios raw = savedMode;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    if (breakIsKey)
        raw.c_lflag &= ~ISIG;
    else
        raw.c_lflag |= ISIG;
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) != 0) return;
    modeChanged = true;
    breakIsKeyApplied = breakIsKey;
}

// --- host bytes ----------------------------------------------------------

bool waitForInput(int timeoutMs) {
    int ready = waitForStandardInput(timeoutMs);
    if (ready < 0) endBySignal();
    return ready != 0;  // an error is left for the read to report
}

// The next byte of the keyboard's input: scripted, or read from the host
// one byte at a time (nothing beyond the key is taken from a pipe).
int nextByte(Keyboard& k, int timeoutMs) {
    if (!k.bytes.empty()) {
        uint8_t b = k.bytes.front();
        k.bytes.pop_front();
        return b;
    }
    if (k.source == Keyboard::scripted || k.ended) return endOfInput;
    for (;;) {
        if (!waitForInput(timeoutMs)) return noByte;
        uint8_t b;
        ssize_t n = read(0, &b, 1);
        if (n == 1) return b;
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        k.ended = true;
        return endOfInput;
    }
}

// --- keys ------------------------------------------------------------------

uint16_t key(uint8_t scan, uint8_t character) { return static_cast<uint16_t>(scan << 8 | character); }

void addOrdinaryKey(Keyboard& k, uint8_t character) {
    if (character == 3 && machine().breakTakenOver) {
        // The break key, taken over: its code and then an empty extended key.
        k.keys.push_back(key(scanCodeOf(3), 3));
        k.keys.push_back(0);
        return;
    }
    k.keys.push_back(key(scanCodeOf(character), character));
}

// The PC scan code of the key a terminal's escape sequence stands for
// ("[A", "OP", "[15~", "[1;5C", "[[A"), or 0 for one it does not know.
uint8_t sequenceScan(const std::string& s) {
    char final = s.back();
    if (s.size() == 3 && s[0] == '[' && s[1] == '[') {  // the Linux console's F1 to F5
        return final >= 'A' && final <= 'E' ? static_cast<uint8_t>(0x3B + (final - 'A')) : 0;
    }
    switch (final) {
        case 'A':
            return 0x48;  // up
        case 'B':
            return 0x50;  // down
        case 'C':
            return 0x4D;  // right
        case 'D':
            return 0x4B;  // left
        case 'E':
            return 0x4C;  // keypad centre
        case 'H':
            return 0x47;  // Home
        case 'F':
            return 0x4F;  // End
        case 'P':
            return 0x3B;  // F1
        case 'Q':
            return 0x3C;
        case 'R':
            return 0x3D;
        case 'S':
            return 0x3E;  // F4
        case 'Z':
            return 0x0F;  // Shift-Tab
        case '~':
            break;
        default:
            return 0;
    }
    int number = 0;
    for (size_t i = 1; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) number = number * 10 + (s[i] - '0');
    switch (number) {
        case 1:
        case 7:
            return 0x47;  // Home
        case 2:
            return 0x52;  // Ins
        case 3:
            return 0x53;  // Del
        case 4:
        case 8:
            return 0x4F;  // End
        case 5:
            return 0x49;  // PgUp
        case 6:
            return 0x51;  // PgDn
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<uint8_t>(0x3B + number - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<uint8_t>(0x40 + number - 17);
        case 23:
            return 0x85;  // F11
        case 24:
            return 0x86;  // F12
        default:
            return 0;
    }
}

// A terminal sends Alt with a printable key as an escape and that key. The
// BIOS's read key has Alt keys for the letters and the digit row (1 to 0,
// - and =, shifted or not) as the scan code alone, and for the space bar
// with its blank; Alt with any other key gives nothing.
void addAltKey(Keyboard& k, uint8_t character) {
    uint8_t scan = scanCodeOf(character);
    bool letter = (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
    if (letter) {
        k.keys.push_back(key(scan, 0));
    } else if (scan >= 0x02 && scan <= 0x0D) {
        k.keys.push_back(key(static_cast<uint8_t>(scan + 0x76), 0));
    } else if (character == ' ') {
        k.keys.push_back(key(0x39, ' '));
    }
}

// After an escape byte from the terminal: the Esc key alone, an Alt key,
// or the key whose sequence follows at once.
void addEscape(Keyboard& k) {
    int next = nextByte(k, escapeWaitMs);
    if (next >= ' ' && next < 127 && next != '[' && next != 'O') {
        addAltKey(k, static_cast<uint8_t>(next));
        return;
    }
    if (next != '[' && next != 'O') {
        k.keys.push_back(key(0x01, 27));
        if (next >= 0) k.bytes.push_front(static_cast<uint8_t>(next));  // the start of the next key
        return;
    }
    std::string sequence(1, static_cast<char>(next));
    for (int i = 0; i < 16; ++i) {
        int c = nextByte(k, escapeWaitMs);
        if (c < 0) break;
        sequence += static_cast<char>(c);
        bool linuxFunctionKey = sequence == "[[";
        bool final = next == 'O' ? sequence.size() == 2 : c >= 0x40 && c <= 0x7E && !linuxFunctionKey;
        if (!final) continue;
        if (uint8_t scan = sequenceScan(sequence)) k.keys.push_back(key(scan, 0));
        return;  // a sequence of a key the PC does not have is dropped
    }
    // Nothing after "[" or "O": Alt with that key.
    if (sequence.size() == 1) {
        addAltKey(k, static_cast<uint8_t>(next));
        return;
    }
    // Cut short: it was the Esc key after all, and what followed are keys.
    k.keys.push_back(key(0x01, 27));
    k.bytes.insert(k.bytes.begin(), sequence.begin(), sequence.end());
}

enum Made { madeKey, noKeyYet, inputEnded };

// Turns the next bytes of input into a key (or the two keys of a break).
Made makeKey(Keyboard& k, int timeoutMs) {
    int b = nextByte(k, timeoutMs);
    if (b == noByte) return noKeyYet;
    if (b == endOfInput) return inputEnded;
    if (k.source == Keyboard::terminal) {
        if (b == 27) {
            addEscape(k);
            return k.keys.empty() ? noKeyYet : madeKey;
        }
        if (b == 127) {  // a terminal's Backspace key
            k.keys.push_back(key(0x0E, 8));
            return madeKey;
        }
        addOrdinaryKey(k, static_cast<uint8_t>(b));
        return madeKey;
    }
    if (b == 0) {  // an extended key: its scan code follows
        int scan = nextByte(k, -1);
        k.keys.push_back(key(scan < 0 ? 0 : static_cast<uint8_t>(scan), 0));
        return madeKey;
    }
    addOrdinaryKey(k, static_cast<uint8_t>(b));
    return madeKey;
}

Keyboard& keyboard() {
    Keyboard& k = machine().keyboard;
    if (!k.attached) {
        k.attached = true;
        if (k.fromHost) k.source = isatty(0) ? Keyboard::terminal : Keyboard::pipe;
    }
    if (k.source == Keyboard::terminal) applyTerminalMode(machine().breakTakenOver);
    return k;
}

// US layout: the key each ASCII character is typed with.
const uint8_t scanCodes[128] = {
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x0E, 0x0F, 0x1C, 0x25, 0x26, 0x1C, 0x31, 0x18,  //
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x01, 0x2B, 0x1B, 0x07, 0x0C,  //
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  //
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  //
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  //
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  //
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29, 0x0E,  //
};

}  // namespace

int waitForStandardInput(int timeoutMs) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &old);
    int n;
    for (;;) {
        if (pendingSignal) {
            n = -1;
            break;
        }
        pollfd p{0, POLLIN, 0};
        timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        n = ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, &old);
        if (n >= 0) break;
        if (errno != EINTR) {
            n = 1;  // left for the read to report
            break;
        }
        // Woken by a signal that ends nothing (the terminal resized): what
        // waits on the screen may have to be drawn again.
        beforeKeyWait();
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

uint8_t scanCodeOf(uint8_t character) { return character < 128 ? scanCodes[character] : 0; }

void setBeforeKeyWait(void (*hook)()) { machine().keyboard.beforeWait = hook; }

void beforeKeyWait() {
    if (void (*hook)() = machine().keyboard.beforeWait) hook();
}

void setAfterKeyWait(void (*hook)()) { machine().keyboard.afterWait = hook; }

void afterKeyWait() {
    if (void (*hook)() = machine().keyboard.afterWait) hook();
}

}  // namespace dos::host

namespace dos {

using namespace dos::host;

uint16_t readKey() {
    logCall(0x1600);
    Keyboard& k = keyboard();
    if (k.keys.empty()) {
        ++k.waits;
        // What the program has shown so far is seen before it waits.
        machine().output.flush();
        beforeKeyWait();
        while (k.keys.empty())
            if (makeKey(k, -1) == inputEnded) inputRanOut();
        afterKeyWait();
    }
    uint16_t taken = k.keys.front();
    k.keys.pop_front();
    return taken;
}

bool peekKey(uint16_t* waiting) {
    logCall(0x1601);
    Keyboard& k = keyboard();
    if (k.keys.empty()) makeKey(k, 0);
    if (k.keys.empty()) return false;
    *waiting = k.keys.front();
    return true;
}

void flushKeyboard() {
    logCall(0x210C);
    Keyboard& k = keyboard();
    // Piped or scripted keys are the run's script: none of them is typed ahead.
    if (k.source != Keyboard::terminal) return;
    tcflush(0, TCIFLUSH);
    k.keys.clear();
    k.bytes.clear();
}

}  // namespace dos

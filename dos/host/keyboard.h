// The keyboard: keys from the terminal or from a pipe, or scripted in tests.
//
// A scripted or piped key is one byte with that character code; a byte 0
// and the byte after it are one extended key (character 0, that scan code).
// A terminal is read in raw mode, its cursor and function keys' escape
// sequences turned into extended keys. Keys are taken by the BIOS services
// of dos.h (readKey, peekKey) and discarded by DOS flush input (0Ch).
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

namespace dos::host {

struct Keyboard {
    enum Source : uint8_t { scripted, pipe, terminal };

    bool fromHost = false;  // set by the host wiring: standard input is the keyboard
    bool attached = false;  // the source has been chosen
    Source source = scripted;
    std::deque<uint8_t> bytes;       // scripted bytes, or host bytes read but not yet made keys
    std::deque<uint16_t> keys;       // keys made and not yet taken
    bool ended = false;              // the host input has run out
    uint32_t waits = 0;              // readKey calls that found no key made yet
    void (*beforeWait)() = nullptr;  // set by a screen front end
    void (*afterWait)() = nullptr;

    // Queues bytes as a pipe would deliver them.
    void script(std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
};

// Registration points for whoever must act before the program waits for a
// key or a time (the terminal screen brings itself up to date there) and
// when the wait is over.
void setBeforeKeyWait(void (*hook)());
void beforeKeyWait();
void setAfterKeyWait(void (*hook)());
void afterKeyWait();

// Blocks (never spins) until standard input has something (1), the time
// runs out (0; -1 waits for ever) or a signal asks the program to end (-1).
// Signals are blocked outside the wait itself, so one that arrives just
// before it is not lost.
int waitForStandardInput(int timeoutMs);

// The scan code a PC keyboard gives with an ASCII character (US layout).
uint8_t scanCodeOf(uint8_t character);

}  // namespace dos::host

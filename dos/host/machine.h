// The emulated DOS machine: one record that holds everything the services
// of dos.h act on (drive table, volumes, current directories, transfer
// area, memory arena, block-device drivers, keyboard, screen, open files)
// and the log of what the programs called. The host programs wire it to
// the real terminal and directories; tests build one in-process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/arena.h"
#include "dos/host/block_device.h"
#include "dos/host/file_table.h"
#include "dos/host/keyboard.h"
#include "dos/host/line_input.h"
#include "dos/host/output.h"
#include "dos/host/video.h"
#include "dos/host/volume.h"

namespace dos::host {

constexpr int maxDrives = 26;

struct Drive {
    std::shared_ptr<Volume> volume;       // none: the drive does not exist
    std::string currentDirectory;         // from the root, no leading '\': "" or "DOS\UTIL"
    std::shared_ptr<BlockDriver> driver;  // answers control reads; none: it takes none
};

struct Machine {
    Version version{5, 0};
    uint8_t currentDrive = 2;  // C
    uint8_t logicalDrives = maxDrives;
    Drive drives[maxDrives];
    void* transferArea = nullptr;
    bool breakTakenOver = false;
    bool diskErrorsTakenOver = false;
    bool inputEnded = false;  // the run ended because input ran out
    void (*endRoutine)() = nullptr;

    Keyboard keyboard;
    LineInput lineInput;
    Output output;
    MemoryArena arena;
    Video video;
    FileTable files;

    // How often each service was called, by interrupt << 8 | function
    // (0x213B, 0x1600), so a test can say "the finder never writes a file"
    // in one line.
    std::vector<uint32_t, ZeroedPages<uint32_t>> calls = std::vector<uint32_t, ZeroedPages<uint32_t>>(0x10000);

    uint8_t defaultTransferArea[128] = {};

    Drive* drive(int index) {  // 0 is A; null when out of the table or unmounted
        if (index < 0 || index >= maxDrives || !drives[index].volume) return nullptr;
        return &drives[index];
    }
};

// The one machine the services act on (made on first use).
extern Machine* currentMachine;
Machine& firstMachine();
inline Machine& machine() { return currentMachine ? *currentMachine : firstMachine(); }

// A new machine with no drives, no keys, version 5.0, output captured.
Machine& resetMachine();

// A signal that asks the program to end (SIGTERM, SIGHUP, SIGINT where the
// break key is the system's): noted by the handler, acted on by the services
// at their next call, and by a key wait at once.
extern volatile int pendingSignal;
[[noreturn]] void endBySignal();
// SIGTERM, SIGHUP and SIGINT noted in pendingSignal from now on.
void catchEndingSignals();

inline void checkSignals() {
    if (pendingSignal) endBySignal();
}

// Note a service call in the log. Every service begins with it, so a
// signal is acted on at the program's next call.
inline void logCall(uint16_t service) {
    ++machine().calls[service];
    checkSignals();
}
inline uint32_t called(uint16_t service) { return machine().calls[service]; }

// --- ending a program ------------------------------------------------------

// What terminate does after the machine's own closing work: in a test, unwind
// to runProgram; in a host program, leave the process with the code.
struct ProgramEnded {
    int code;
};

// Runs a program's entry on the machine and returns its return code.
// -1 when the entry returned without terminating.
template <typename Entry>
int runProgram(Entry&& entry) {
    try {
        entry();
    } catch (const ProgramEnded& end) {
        return end.code;
    }
    return -1;
}

// Work the machine does on every way out (front ends restored, screen shown,
// output flushed): registered by the host wiring, run once by terminate.
using ExitHook = void (*)();
void addExitHook(ExitHook hook);

// Called when input runs out while a program waits for a key: one line on
// standard error, exit status 1.
[[noreturn]] void inputRanOut();

// True inside runProgram-driven tests (terminate throws); false in a host
// program (terminate exits the process).
void setInProcess(bool inProcess);

// Set up the machine from the host environment: drives from the current
// directory and DOS_DRIVE_<letter>, standard input and output.
void bootFromEnvironment();

}  // namespace dos::host

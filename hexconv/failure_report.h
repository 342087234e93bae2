// The report of a failure that a step does not handle, and the end of the run.
#pragma once

#include <cstdint>

namespace hexconv {

// Failure codes the converter meets.
enum FailureCode : uint8_t {
    failIllegalFunctionCall = 5,
    failBadFileNumber = 52,
    failFileNotFound = 53,
    failFileAlreadyOpen = 55,
    failDiskFull = 61,
    failTooManyFiles = 67,
    failDiskWriteProtect = 70,
    failDiskNotReady = 71,
    failDiskMediaError = 72,
};

// The failure code of a disk error the system reported: a write-protected
// disk 70, a drive that is not ready 71, no handle to be had 67, any other
// error 72.
uint8_t diskFailureCode(uint16_t dosError);

// The message of a failure code; "Unprintable error" for a code without one.
const char* failureMessage(uint8_t failureCode);

// A line end, the message, " in line " and the step's line number, a line
// end, then endRun.
[[noreturn]] void reportFailure(uint8_t failureCode, int lineNumber);

// The one end of every run: a line end, every open file closed (what is
// still held for it written), the cursor visible, the break key and disk
// errors given back to the system, return code 0. The screen keeps what it
// shows.
[[noreturn]] void endRun();

}  // namespace hexconv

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

[[noreturn]] void reportFailure(uint8_t failureCode, int lineNumber);
[[noreturn]] void endRun();

}  // namespace hexconv

#include "hexconv/failure_report.h"

#include "dos/dos.h"
#include "hexconv/converter_files.h"
#include "hexconv/text_console.h"

namespace hexconv {

namespace {

struct FailureMessage {
    uint8_t code;
    const char* text;
};

// Searched in this order. The codes of faults in the program's own
// structure that the converter never meets (3, 4, 19, 20, 50) have none.
const FailureMessage failureMessages[] = {
    {2, "Syntax error"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {24, "Device Timeout"},
    {25, "Device Fault"},
    {27, "Out of Paper"},
    {51, "Internal error"},
    {52, "Bad file number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O Error"},
    {58, "File already exists"},
    {61, "Disk full"},
    {62, "Input past end"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device Unavailable"},
    {69, "Communication buffer overflow"},
    {70, "Disk Write Protect"},
    {71, "Disk not Ready"},
    {72, "Disk Media Error"},
};

}  // namespace

uint8_t diskFailureCode(uint16_t dosError) {
    switch (dosError) {
        case dos::errWriteProtect:
            return failDiskWriteProtect;
        case dos::errNotReady:
            return failDiskNotReady;
        case dos::errDiskFull:
            return failDiskFull;
        case dos::errTooManyOpenFiles:  // the host's descriptors ran out
            return failTooManyFiles;
        default:
            return failDiskMediaError;
    }
}

const char* failureMessage(uint8_t failureCode) {
    for (const FailureMessage& message : failureMessages) {
        if (message.code == failureCode) return message.text;
    }
    return "Unprintable error";
}

void reportFailure(uint8_t failureCode, int lineNumber) {
    writeLineEnd();
    writeText(failureMessage(failureCode));
    writeText(" in line ");
    char digits[24];
    writeText(digits, decimalText(static_cast<uint64_t>(lineNumber), digits));
    writeLineEnd();
    endRun();
}

void endRun() {
    writeLineEnd();
    closeAllFiles();
    setCursorVisible(true);
    switchOffKeyLabels();
    dos::releaseBreakKey();
    dos::releaseDiskErrors();
    dos::terminate(0);
}

}  // namespace hexconv

// The remover's command line, its failure report and its return codes.
#pragma once

#include <cstdint>

namespace ramixout {

enum ReturnCode : uint8_t {
    returnRemoved = 0,  // the disk emptied and its memory released
    returnAlreadyEmpty = 1,
    returnFilesKept = 2,  // files on the disk, and the answer was not "Y"
    returnNoRamDisk = 3,  // usage line, no such drive, or not a ramix drive
    returnFailed = 4,     // system too old, the driver not told, memory not released
};

struct RemoverOptions {
    int16_t drive;      // 0 is A; may lie outside the existing drives, below 0 too
    uint16_t askFirst;  // 1: look for files and ask before destroying them
};

// The texts, stored with the '$' that ends them for print-string.
extern const char textVersion[];
extern const char textUsage[];

// The letter of a drive index: 65 + index, modulo 256.
char driveLetter(int16_t drive);

// The number of logical drives, learnt by selecting the current drive again.
uint8_t logicalDriveCount();

// Fills the options from the argument words (word 0, the program's name,
// is not looked at); the first word that is not accepted ends the run
// with the usage line and code 3.
void parseCommandLine(int argumentCount, const char* const* words, RemoverOptions* options);

// "Drive " and the drive's letter when a drive is given, then the message;
// then the end of the run with the code.
[[noreturn]] void reportAndExit(uint8_t code, const char* message);
[[noreturn]] void reportAndExit(uint8_t code, int16_t drive, const char* message);

}  // namespace ramixout

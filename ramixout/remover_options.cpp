#include "ramixout/remover_options.h"

#include "dos/dos.h"

namespace ramixout {

const char textVersion[] = "ramix requires MS-DOS version 2.0 or later.\r\n$";
const char textUsage[] = "Usage: ramixout [<drive>] [v] [!]\r\n$";
static const char textDrive[] = "Drive $";

char driveLetter(int16_t drive) { return static_cast<char>(static_cast<uint8_t>(65 + drive)); }

uint8_t logicalDriveCount() { return dos::selectDrive(dos::getCurrentDrive()); }

void reportAndExit(uint8_t code, const char* message) {
    dos::printString(message);
    dos::terminate(code);
}

void reportAndExit(uint8_t code, int16_t drive, const char* message) {
    dos::printString(textDrive);
    dos::displayChar(driveLetter(drive));
    reportAndExit(code, message);
}

static uint8_t upperCase(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

[[noreturn]] static void usage() { reportAndExit(returnNoRamDisk, textUsage); }

void parseCommandLine(int argumentCount, const char* const* words, RemoverOptions* options) {
    options->askFirst = 1;
    options->drive = static_cast<int16_t>(logicalDriveCount() - 1);
    uint16_t bangsSeen = 0;
    uint16_t drivesSeen = 0;
    for (int i = 1; i < argumentCount; ++i) {
        const char* word = words[i];
        bool prefixed = word[0] == '-' || word[0] == '/';
        if (prefixed) {
            ++word;
            if (word[0] == 0) usage();
        }
        // A host word may be longer than any 16-bit count.
        size_t length = 0;
        while (word[length] != 0) ++length;
        if (length > 0 && word[length - 1] == '!') {
            if (bangsSeen != 0) usage();
            ++bangsSeen;
            options->askFirst = 0;
            if (--length == 0) continue;
        }
        if (length == 1 && word[0] == '?') usage();
        if (length != 1 && !(length == 2 && word[1] == ':')) usage();
        if (drivesSeen != 0 || prefixed) usage();
        ++drivesSeen;
        options->drive = static_cast<int16_t>(upperCase(static_cast<uint8_t>(word[0])) - 65);
    }
}

}  // namespace ramixout

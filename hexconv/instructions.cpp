#include "hexconv/instructions.h"

#include "hexconv/text_console.h"

namespace hexconv {

namespace {

// Each followed by a line end. The page has no line for I itself.
const char* const instructionLines[] = {
    "Select desired option from menu:",
    " C converts a file from HEX to binary",
    "   (COM or EXE) format",
    " H converts a file from binary",
    "   (COM or EXE) to HEX format",
    " D switches the default drive and",
    "   displays the directory below",
    "   the command list",
    " X exits the program to DOS",
    "",
    "All filenames must be entered with",
    "  extensions.  Drive may be specified.",
    "  If not, the default drive will be used",  // 40 characters: a whole row of 40
    "",
    "",
};

}  // namespace

void showInstructions() {
    clearScreen();
    for (const char* line : instructionLines) writeText(line, true);
    writeText("press any key to return to menu");
    waitForKey();
}

}  // namespace hexconv

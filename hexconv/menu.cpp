#include "hexconv/menu.h"

#include "dos/dos.h"
#include "hexconv/conversions.h"
#include "hexconv/converter_files.h"
#include "hexconv/converter_state.h"
#include "hexconv/drive_listing.h"
#include "hexconv/failure_report.h"
#include "hexconv/instructions.h"
#include "hexconv/text_console.h"

namespace hexconv {

ConverterState state;

namespace {

const char functionKeys[] = "ichdxICHDX";
const char functions[] = "ICHDX";

// Ended from outside, the run still writes what is held for its files.
void closeFilesOnOutsideEnd() { closeAllFiles(); }

void setStartValues() {
    state = ConverterState{};
    state.topRow = 4;
    state.workingBackground = 7;
    state.defaultDrive[0] = 'B';
    state.defaultDrive[1] = ':';
    state.defaultDrive[2] = 0;
    state.fieldColumn = 1;
}

}  // namespace

void runConverter() {
    dos::takeOverBreakKey();
    dos::takeOverDiskErrors();
    dos::setEndRoutine(closeFilesOnOutsideEnd);
    setStartValues();
    startConsole();
    chooseLayout();
    for (;;) {
        showMenu();
        switch (readFunctionKey()) {
            case 'I':
                showInstructions();
                break;
            case 'C':
                convertFromHex();
                break;
            case 'H':
                convertToHex();
                break;
            case 'D':
                switchDrive();
                break;
            case 'X':
                clearScreen();
                endRun();
            default:
                break;
        }
    }
}

void chooseLayout() {
    if (moveCursor(1, 41)) {
        state.clearWidth = 79;
        state.centreColumn = 40;
        state.menuColumn = 10;
    } else {
        state.clearWidth = 39;
        state.centreColumn = 20;
        state.menuColumn = 2;
        state.topRow = 1;
    }
}

void showMenu() {
    switchOffKeyLabels();
    setColours(7, 0);
    clearScreen();
    state.workingBackground = 7;
    moveCursor(state.topRow, state.centreColumn - 14);
    writeText("HEX FILE CONVERSION PROGRAM", true);
    moveCursor(state.topRow + 2, state.menuColumn);
    writeText("I - Instructions", true);
    moveCursor(state.topRow + 3, state.menuColumn);
    writeText("C - Convert file FROM Hex Format", true);
    moveCursor(state.topRow + 4, state.menuColumn);
    writeText("H - Convert file TO Hex Format", true);
    moveCursor(state.topRow + 5, state.menuColumn);
    writeText("D - Switch Default Drive (Current=");
    writeText(state.defaultDrive);
    writeText(")", true);
    moveCursor(state.topRow + 6, state.menuColumn);
    writeText("X - EXIT to DOS", true);
    listDirectory();
    moveCursor(screenRows, 1, true);
    writeText("Enter Function Code: ");
}

char readFunctionKey() {
    Key key = waitForKey();
    if (key.extended) return 0;
    for (int p = 0; p < 10; ++p) {
        if (functionKeys[p] == static_cast<char>(key.code)) return functions[p % 5];
    }
    return 0;
}

}  // namespace hexconv

#include "hexconv/drive_listing.h"

#include "dos/dos.h"
#include "hexconv/converter_state.h"
#include "hexconv/failure_report.h"
#include "hexconv/text_console.h"

namespace hexconv {

namespace {

constexpr int listingLine = 970;
constexpr int cellWidth = 12;
constexpr int cellSpacing = 13;

dos::FindRecord found;

// "NAME.EXT" as the name part padded to 8, a dot (a blank when there is no
// extension) and the extension padded to 3.
void makeCell(const char* name, char* cell) {
    for (int i = 0; i < cellWidth; ++i) cell[i] = ' ';
    int at = 0;
    for (int i = 0; i < 8 && name[at] && name[at] != '.'; ++i) cell[i] = name[at++];
    while (name[at] && name[at] != '.') ++at;
    if (name[at] == '.') ++at;
    for (int i = 0; i < 3 && name[at]; ++i) cell[9 + i] = name[at++];
    if (cell[9] != ' ') cell[8] = '.';
}

bool noMoreFiles(uint16_t error) { return error == dos::errNoMoreFiles || error == dos::errFileNotFound; }

}  // namespace

void switchDrive() {
    state.defaultDrive[0] = state.defaultDrive[0] == 'B' ? 'A' : 'B';
    state.defaultDrive[1] = ':';
}

void listDirectory() {
    setColours(7, 0);
    moveCursor(state.topRow + 8, 1);
    const char pattern[] = {state.defaultDrive[0], state.defaultDrive[1], '*', '.', '*', 0};
    dos::setTransferArea(&found);
    dos::Result search = dos::findFirst(pattern, 0);
    if (search.carry) {
        uint8_t failure = noMoreFiles(search.value) ? uint8_t{failFileNotFound} : diskFailureCode(search.value);
        reportFailure(failure, listingLine);
    }
    while (!search.carry) {
        char cell[cellWidth];
        makeCell(found.name, cell);
        writeText(cell, cellWidth);
        if (cursorColumn() - 1 + cellSpacing >= consoleWidth()) {
            writeLineEnd();
        } else {
            writeText(" ");
        }
        search = dos::findNext();
    }
    if (!noMoreFiles(search.value)) reportFailure(diskFailureCode(search.value), listingLine);
    if (cursorColumn() != 1) writeLineEnd();
}

}  // namespace hexconv

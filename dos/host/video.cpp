// The BIOS video services (interrupt 10h) on the machine's screen model.
// Like the BIOS they do not interpret characters: every code is a glyph,
// and the cursor moves only when asked to.
#include "dos/host/video.h"

#include <algorithm>

#include "dos/dos.h"
#include "dos/host/machine.h"

namespace dos::host {

void (*periodicDraw)() = nullptr;

std::string Video::rowText(int row) const {
    std::string text(static_cast<size_t>(columns), ' ');
    for (int c = 0; c < columns; ++c) text[static_cast<size_t>(c)] = static_cast<char>(cells[row][c].character);
    return text;
}

std::string Video::screenText() const {
    std::string text;
    for (int r = 0; r < rows; ++r) {
        std::string line = rowText(r);
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        text += '\n';
    }
    return text;
}

int headlessColumns(const char* columnsVariable) {
    if (!columnsVariable) return 80;
    int value = 0;
    for (const char* p = columnsVariable; *p; ++p) {
        if (*p < '0' || *p > '9' || value > 10000) return 80;
        value = value * 10 + (*p - '0');
    }
    return value >= 40 && value <= 79 ? 40 : 80;
}

inline void screenChanged() {
    Video& v = machine().video;
    v.dirty = true;
    // Looking at the clock is left to the front end, and only every few
    // hundred changes: a progress display every 32 bytes stays cheap.
    if (++v.changesSinceCheck >= 256 && periodicDraw) {
        v.changesSinceCheck = 0;
        periodicDraw();
    }
}

}  // namespace dos::host

namespace dos {

using namespace dos::host;

uint8_t videoColumns() {
    logCall(0x100F);
    return static_cast<uint8_t>(machine().video.columns);
}

void setCursorPosition(uint8_t row, uint8_t column) {
    logCall(0x1002);
    Video& v = machine().video;
    v.cursorRow = row;
    v.cursorColumn = column;
    screenChanged();
}

void getCursorPosition(uint8_t* row, uint8_t* column) {
    logCall(0x1003);
    const Video& v = machine().video;
    *row = v.cursorRow;
    *column = v.cursorColumn;
}

void setCursorVisible(bool visible) {
    logCall(0x1001);
    machine().video.cursorVisible = visible;
    screenChanged();
}

void writeCharAndAttribute(char c, uint8_t attribute, uint16_t count) {
    logCall(0x1009);
    Video& v = machine().video;
    // As in video memory: the cells follow one another row after row, and
    // a count that runs past the end of the page stops there.
    int offset = v.cursorRow * v.columns + v.cursorColumn;
    int end = std::min(offset + count, Video::rows * v.columns);
    for (int at = offset; at < end; ++at) {
        Cell& cell = v.cells[at / v.columns][at % v.columns];
        cell.character = static_cast<uint8_t>(c);
        cell.attribute = attribute;
    }
    screenChanged();
}

void scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
              uint8_t right) {
    logCall(0x1006);
    Video& v = machine().video;
    int last = std::min<int>(bottom, Video::rows - 1);
    int lastColumn = std::min<int>(right, v.columns - 1);
    if (top > last || left > lastColumn) return;
    int height = last - top + 1;
    int shift = lines == 0 || lines > height ? height : lines;
    for (int r = top; r <= last; ++r) {
        for (int c = left; c <= lastColumn; ++c) {
            v.cells[r][c] = r + shift <= last ? v.cells[r + shift][c] : Cell{' ', attribute};
        }
    }
    screenChanged();
}

}  // namespace dos

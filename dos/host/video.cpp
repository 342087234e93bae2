// The BIOS video services (interrupt 10h) on the machine's screen model.
// Like the BIOS they do not interpret characters: every code is a glyph,
// and the cursor moves only when asked to.
#include "dos/host/video.h"

#include <algorithm>
#include <cstring>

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

inline void screenChanged(Video& v) {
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
    screenChanged(v);
}

void getCursorPosition(uint8_t* row, uint8_t* column) {
    logCall(0x1003);
    const Video& v = machine().video;
    *row = v.cursorRow;
    *column = v.cursorColumn;
}

void setCursorVisible(bool visible) {
    logCall(0x1001);
    Video& v = machine().video;
    v.cursorVisible = visible;
    screenChanged(v);
}

void writeCharAndAttribute(char c, uint8_t attribute, uint16_t count) {
    logCall(0x1009);
    Video& v = machine().video;
    // As in video memory: the cells follow one another row after row, and
    // a count that runs past the end of the page stops there.
    int row = v.cursorRow, column = v.cursorColumn;
    if (column >= v.columns) {
        row += column / v.columns;
        column %= v.columns;
    }
    for (int left = count; left > 0 && row < Video::rows; ++row, column = 0) {
        int run = std::min(left, v.columns - column);
        // Four cells at a time.
        Cell* out = &v.cells[row][column];
        const Cell cell{static_cast<uint8_t>(c), attribute};
        Cell four[4] = {cell, cell, cell, cell};
        int at = 0;
        for (; at + 4 <= run; at += 4) std::memcpy(out + at, four, sizeof four);
        for (; at < run; ++at) out[at] = cell;
        left -= run;
    }
    screenChanged(v);
}

void writeString(const char* text, uint16_t count, uint8_t attribute, uint8_t row, uint8_t column,
                 bool moveCursor) {
    logCall(0x1013);
    Video& v = machine().video;
    if (row >= Video::rows || column >= v.columns) return;
    int r = row, c = column;
    // The next row as the teletype output takes it: after the last row the
    // whole screen scrolls up, the new row blank in the attribute found there.
    auto nextRow = [&] {
        if (++r < Video::rows) return;
        r = Video::rows - 1;
        uint8_t fill = v.cells[r][std::min(c, v.columns - 1)].attribute;
        for (int i = 0; i + 1 < Video::rows; ++i) std::copy_n(v.cells[i + 1], v.columns, v.cells[i]);
        std::fill_n(v.cells[r], v.columns, Cell{' ', fill});
    };
    int i = 0;
    while (i < count) {
        // The glyphs up to the end of the row or the next control code.
        int n = std::min<int>(count - i, v.columns - c);
        Cell* out = &v.cells[r][c];
        int k = 0;
        for (; k < n; ++k) {
            uint8_t code = static_cast<uint8_t>(text[i + k]);
            if (code <= 13 && (code == 7 || code == 8 || code == 10 || code == 13)) break;
            out[k] = Cell{code, attribute};
        }
        i += k;
        c += k;
        if (c >= v.columns) {
            c = 0;
            nextRow();
        }
        if (k < n) {
            switch (text[i++]) {
                case 7:  // the bell: the machine has no speaker
                    break;
                case 8:
                    if (c > 0) --c;
                    break;
                case 10:
                    nextRow();
                    break;
                default:  // 13
                    c = 0;
            }
        }
    }
    if (moveCursor) {
        v.cursorRow = static_cast<uint8_t>(r);
        v.cursorColumn = static_cast<uint8_t>(c);
    }
    screenChanged(v);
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
    screenChanged(v);
}

}  // namespace dos

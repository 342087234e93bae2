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

// Bell, backspace, line feed and carriage return: the codes the string
// write acts on instead of showing.
inline bool isStringControl(uint8_t c) { return (c <= 13) & ((0x2580u >> (c & 15)) & 1); }

// Whether a run holds any of them, eight codes at a time: only a group with
// a code below 14 is looked at closely.
inline bool holdsStringControl(const uint8_t* glyphs, int n) {
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t x;
        std::memcpy(&x, glyphs + k, 8);
        if ((x - 0x0E0E0E0E0E0E0E0Eull) & ~x & 0x8080808080808080ull)
            for (int j = k; j < k + 8; ++j)
                if (isStringControl(glyphs[j])) return true;
    }
    for (; k < n; ++k)
        if (isStringControl(glyphs[k])) return true;
    return false;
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
        const auto* glyphs = reinterpret_cast<const uint8_t*>(text + i);
        int k = 0;
        if (!holdsStringControl(glyphs, n)) {
            // The usual run, four cells at a time: the codes spread into
            // every other byte, the attribute into the rest.
            const uint64_t attributes = 0x0100010001000100ull * attribute;
            for (; k + 4 <= n; k += 4) {
                uint32_t four;
                std::memcpy(&four, glyphs + k, 4);
                uint64_t cells = (four & 0xFFull) | (four & 0xFF00ull) << 8 | (four & 0xFF0000ull) << 16 |
                                 (four & 0xFF000000ull) << 24;
                cells |= attributes;
                std::memcpy(out + k, &cells, 8);
            }
            for (; k < n; ++k) out[k] = Cell{glyphs[k], attribute};
        } else {
            for (; k < n && !isStringControl(glyphs[k]); ++k) out[k] = Cell{glyphs[k], attribute};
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

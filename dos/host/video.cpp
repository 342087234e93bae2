// The BIOS video services (interrupt 10h) on the machine's screen model.
// Like the BIOS they do not interpret characters: every code is a glyph,
// and the cursor moves only when asked to.
#include "dos/host/video.h"

#include <algorithm>
#include <cstring>

#include "dos/cp437.h"
#include "dos/dos.h"
#include "dos/host/machine.h"

namespace dos::host {

void (*periodicDraw)() = nullptr;
volatile sig_atomic_t drawDue = 0;

std::string Video::rowText(int row) const {
    std::string text(static_cast<size_t>(columns), ' ');
    for (int c = 0; c < columns; ++c) text[static_cast<size_t>(c)] = static_cast<char>(cells[row][c].character);
    return text;
}

std::string Video::screenText() const {
    std::string text;
    for (int r = 0; r < rows; ++r) {
        int end = columns;
        while (end > 0 && cp437Glyphs[cells[r][end - 1].character] == ' ') --end;
        for (int c = 0; c < end; ++c) {
            char glyph[3];
            text.append(glyph, static_cast<size_t>(cp437Utf8(cells[r][c].character, glyph)));
        }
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

// Sixteen codes, or cells, at once.
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words2 = uint64_t __attribute__((vector_size(16)));

// Whether one of sixteen codes is below 14: only those can be controls.
inline bool belowFourteen(Bytes16 sixteen) {
    auto below = sixteen < 14;
    uint64_t halves[2];
    std::memcpy(halves, &below, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Codes as cells in one attribute: the codes and the attribute interleaved.
static_assert(sizeof(Cell) == 2, "a cell is a code and an attribute");
inline void putEightCells(Cell* out, uint64_t eight, Bytes16 attributes) {
    Bytes16 codes = reinterpret_cast<Bytes16>(Words2{eight, 0});
    Bytes16 cells = __builtin_shufflevector(codes, attributes, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    std::memcpy(static_cast<void*>(out), &cells, sizeof cells);
}
inline void putSixteenCells(Cell* out, Bytes16 codes, Bytes16 attributes) {
    Bytes16 first = __builtin_shufflevector(codes, attributes, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    Bytes16 second =
        __builtin_shufflevector(codes, attributes, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    std::memcpy(static_cast<void*>(out), &first, sizeof first);
    std::memcpy(static_cast<void*>(out + 8), &second, sizeof second);
}

// The cells of a run of 8 to 32 codes when none of them is a control:
// true when they are written, false with nothing written when one of them
// may be a control. Two groups of eight or sixteen, the second ending at
// the run's end, overlapping the first where the run is shorter than both:
// no code is read beyond the run.
inline bool putShortPlainCells(Cell* out, const uint8_t* glyphs, int n, uint8_t attribute) {
    const Bytes16 attributes = attribute - Bytes16{};
    if (n <= 16) {
        uint64_t first, last;
        std::memcpy(&first, glyphs, 8);
        std::memcpy(&last, glyphs + n - 8, 8);
        if (belowFourteen(reinterpret_cast<Bytes16>(Words2{first, last}))) return false;
        putEightCells(out, first, attributes);
        putEightCells(out + n - 8, last, attributes);
        return true;
    }
    Bytes16 first, last;
    std::memcpy(&first, glyphs, sizeof first);
    std::memcpy(&last, glyphs + n - 16, sizeof last);
    if (belowFourteen(first < last ? first : last)) return false;  // the smaller code of each pair
    putSixteenCells(out, first, attributes);
    putSixteenCells(out + n - 16, last, attributes);
    return true;
}

// The same for a run of eight codes or more, sixteen at a time before the
// last 32. False when a group may hold a control, the groups before it
// written as the general write writes them.
inline bool putPlainCells(Cell* out, const uint8_t* glyphs, int n, uint8_t attribute) {
    const Bytes16 attributes = attribute - Bytes16{};
    for (; n > 32; n -= 16, out += 16, glyphs += 16) {
        Bytes16 codes;
        std::memcpy(&codes, glyphs, sizeof codes);
        if (belowFourteen(codes)) return false;
        putSixteenCells(out, codes, attributes);
    }
    return putShortPlainCells(out, glyphs, n, attribute);
}

uint8_t Video::readMemory(uint32_t offset) const {
    if (offset >= pageBytes()) return 0xFF;
    const Cell& cell = cells[offset / 2 / columns][offset / 2 % columns];
    return offset % 2 ? cell.attribute : cell.character;
}

void Video::writeMemory(uint32_t offset, const uint8_t* bytes, uint32_t count) {
    if (offset >= pageBytes()) return;
    count = std::min(count, pageBytes() - offset);
    if (columns == maxColumns) {
        // The cells kept row after row as the adapter keeps them.
        static_assert(sizeof cells == rows * maxColumns * 2, "cells are the page's bytes");
        std::memcpy(reinterpret_cast<uint8_t*>(&cells[0][0]) + offset, bytes, count);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            Cell& cell = cells[(offset + i) / 2 / columns][(offset + i) / 2 % columns];
            (offset + i) % 2 ? cell.attribute = bytes[i] : cell.character = bytes[i];
        }
    }
    screenChanged(*this);
}

namespace {

// The services' work once logged (logCall has made the machine), out of
// line: a service that logs and then jumps here keeps its arguments in
// registers.
[[gnu::noinline]] void placeCursor(int row, int column) {
    Video& v = currentMachine->video;
    v.cursorRow = static_cast<uint8_t>(row);
    v.cursorColumn = static_cast<uint8_t>(column);
    screenChanged(v);
}

// The string write in general: runs on into the next rows (the
// teletype's next row: after the last row the whole screen scrolls up, the
// new row blank in the attribute found there) and acts on the four
// controls. Kept out of line: the usual run needs none of this.
[[gnu::noinline]] void writeStringFrom(const char* text, int count, uint8_t attribute, int r, int c, bool moveCursor) {
    Video& v = currentMachine->video;
    if (r >= Video::rows || c >= v.columns) return;
    auto nextRow = [&] {
        if (++r < Video::rows) return;
        r = Video::rows - 1;
        uint8_t fill = v.cells[r][std::min(c, v.columns - 1)].attribute;
        for (int j = 0; j + 1 < Video::rows; ++j) std::copy_n(v.cells[j + 1], v.columns, v.cells[j]);
        std::fill_n(v.cells[r], v.columns, Cell{' ', fill});
    };
    int i = 0;
    while (i < count) {
        // The glyphs up to the end of the row or the next control code.
        int n = std::min(count - i, v.columns - c);
        Cell* out = &v.cells[r][c];
        const auto* glyphs = reinterpret_cast<const uint8_t*>(text + i);
        int k = n >= 8 && putPlainCells(out, glyphs, n, attribute) ? n : 0;
        for (; k < n && !isStringControl(glyphs[k]); ++k) out[k] = Cell{glyphs[k], attribute};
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

// The string write once logged. The usual run, 8 to 32 codes that end
// before the row's last column and hold no control, is its cells and
// nothing else.
[[gnu::noinline]] void writeStringCells(const char* text, unsigned count, unsigned attribute, unsigned row,
                                        unsigned column, bool moveCursor) {
    Video& v = currentMachine->video;
    if (row < Video::rows && count >= 8 && count <= 32 && column + count < static_cast<unsigned>(v.columns) &&
        putShortPlainCells(&v.cells[row][column], reinterpret_cast<const uint8_t*>(text), static_cast<int>(count),
                           static_cast<uint8_t>(attribute))) {
        if (moveCursor) {
            v.cursorRow = static_cast<uint8_t>(row);
            v.cursorColumn = static_cast<uint8_t>(column + count);
        }
        screenChanged(v);
        return;
    }
    writeStringFrom(text, static_cast<int>(count), static_cast<uint8_t>(attribute), static_cast<int>(row),
                    static_cast<int>(column), moveCursor);
}

}  // namespace

}  // namespace dos::host

namespace dos {

using namespace dos::host;

uint8_t videoColumns() {
    logCall(0x100F);
    return static_cast<uint8_t>(machine().video.columns);
}

uint8_t videoMode() {
    logCall(0x100F);
    return machine().video.columns == Video::maxColumns ? 3 : 1;  // colour text
}

void setCursorPosition(uint8_t row, uint8_t column) {
    logCall(0x1002);
    placeCursor(row, column);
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

void writeString(const char* text, uint16_t count, uint8_t attribute, uint8_t row, uint8_t column, bool moveCursor) {
    logCall(0x1013);
    writeStringCells(text, count, attribute, row, column, moveCursor);
}

void scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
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

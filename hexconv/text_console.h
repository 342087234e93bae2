// The converter's text console on the BIOS video and keyboard services:
// 25 rows of 80 or 40 columns counted from 1, colours carried by every
// character written, texts written as a whole, and rows 1 to 24 scrolling
// under a row 25 that never does.
#pragma once

#include <cstdint>

#include "dos/dos.h"

namespace hexconv {

constexpr int screenRows = 25;
constexpr int scrollingRows = 24;

// At program start: learns the width, clears the screen in light grey on
// black and hides the cursor.
void startConsole();

int consoleWidth();  // 80 or 40
int cursorRow();     // 1 to 25
int cursorColumn();  // 1 to the width

// All 25 rows become blanks in the current colours; the cursor goes to 1, 1.
void clearScreen();

// False, with nothing changed, for a row outside 1 to 25 or a column
// outside 1 to the width.
bool moveCursor(int row, int column, bool makeVisible = false);
void setCursorVisible(bool visible);

// The colours that every character written takes, as an attribute:
// background << 4 | foreground.
extern uint8_t textAttribute;
// Foreground 0 to 15 on background 0 to 7.
inline void setColours(uint8_t foreground, uint8_t background) {
    textAttribute = static_cast<uint8_t>((background & 0x07) << 4 | (foreground & 0x0F));
}

// Writes a text at the cursor as a whole: when it is longer than the
// columns left on the row and the cursor is not at column 1, a line end
// comes first. After a character in the last column the cursor goes to
// column 1 of the next row. Every code is written as a character.
void writeText(const char* text, bool lineEndAfter = false);
void writeText(const char* text, int length, bool lineEndAfter = false);
// moveCursor(row, column) and then writeText(text, length), for a text
// known to hold none of the four codes that the string write acts on (bell,
// backspace, line feed, carriage return): where it fits the row it is not
// looked through for them, and the cursor is placed once, the string write
// taking it from row, column to the end of the text.
void writePlainTextAt(int row, int column, const char* text, int length);
// The console's own cursor (1-based), where it put the BIOS cursor last
// (0: not known), and where the text cells lie in memory.
struct ConsoleState {
    int width = 80;
    int row = 1;
    int column = 1;
    int biosRow = 0;
    int biosColumn = 0;
    uint16_t videoSegment = 0xB800;
};
extern ConsoleState console;

// The BIOS cursor to row, column, unless it is there already.
void placeBiosCursor(int row, int column);
// The BIOS cursor put at row, column, then `count` cells copied to video
// memory at offset `at`: writeCellsAt when the cursor moves.
void placeCursorAndCopyCells(int row, int column, uint16_t at, const uint8_t* cells, int count);

// `count` cells, each a character and an attribute, put straight into
// video memory from row, column (nothing is acted on as a control), the
// cursor then after the last as after a text: the quickest way to a text
// in colours of its own. Nothing is written for a place outside the
// screen or cells that reach the row's last column. The cursor is placed
// first: the copy is the last thing done, and nothing waits for it.
inline void writeCellsAt(int row, int column, const uint8_t* cells, int count) {
    if (row < 1 || row > screenRows || column < 1 || count <= 0 || count > console.width - column) return;
    auto at = static_cast<uint16_t>(((row - 1) * console.width + column - 1) * 2);
    console.row = row;
    console.column = column + count;
    if (row != console.biosRow || console.column != console.biosColumn) {
        placeCursorAndCopyCells(row, console.column, at, cells, count);
        return;
    }
    dos::copyToFar(console.videoSegment, at, cells, static_cast<uint16_t>(2 * count));
}

// The same for a text of `count` times the character `c` (a row of blanks).
void writeCharacters(char c, int count, bool lineEndAfter = false);

// Column 1 of the next row, also from column 1. From row 24 or 25, rows 1
// to 24 scroll up (row 24 becomes blank) and the cursor stays on row 24.
void writeLineEnd();

// The number as it is shown: a blank (or "-" when negative), the decimal
// digits without leading zeros, one blank. `text` takes at least 22
// characters; the length is returned and a zero follows the text.
int numberText(int64_t value, char* text);
// The two digits of every number below 100, "00" to "99" one after the other.
extern const char decimalPairs[201];
// The decimal digits alone, as above but with no sign and no blanks.
int decimalText(uint64_t value, char* text);
// numberText written as a whole, its trailing blank counted.
void writeNumber(int64_t value);

// Our console shows no function-key labels on row 25: nothing to switch off.
void switchOffKeyLabels();

// A key from the keyboard: an ordinary key has a character code; an
// extended key (function and cursor keys, the 0, 0 after a break) has the
// code 0 and a scan code.
struct Key {
    uint8_t code;
    uint8_t scan;
    bool extended;
};

// Nothing waiting: false. Otherwise takes the key, without echo.
bool pollKey(Key* key);
// Takes the next key, waiting as long as it takes, without echo.
Key waitForKey();

}  // namespace hexconv

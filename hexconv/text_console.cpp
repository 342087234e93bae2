#include "hexconv/text_console.h"

#include "dos/dos.h"

// The build chooses the lanes: wide on the host, plain on a 16-bit machine.
#include "lanes.h"

namespace hexconv {

uint8_t textAttribute = 0x07;
// The console keeps its own cursor and tells the BIOS where it is before
// each character and at the end of each write.
ConsoleState console;

void placeBiosCursor(int row, int column) {
    if (row == console.biosRow && column == console.biosColumn) return;
    console.biosRow = row;
    console.biosColumn = column;
    dos::setCursorPosition(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
}

void placeCursorAndCopyCells(int row, int column, uint16_t at, const uint8_t* cells, int count) {
    placeBiosCursor(row, column);
    dos::copyToFar(console.videoSegment, at, cells, static_cast<uint16_t>(2 * count));
}

namespace {

void placeBiosCursor() { hexconv::placeBiosCursor(console.row, console.column); }

void nextRow() {
    console.column = 1;
    if (console.row >= scrollingRows) {
        dos::scrollUp(1, textAttribute, 0, 0, scrollingRows - 1, static_cast<uint8_t>(console.width - 1));
        console.row = scrollingRows;
    } else {
        ++console.row;
    }
}

// One character through the BIOS cursor: the way to write the codes that
// the string service would take as controls.
void putCharacter(char c) {
    placeBiosCursor();
    dos::writeCharAndAttribute(c, textAttribute, 1);
    if (console.column == console.width) {
        nextRow();
    } else {
        ++console.column;
    }
}

// The codes a BIOS's string write may act on: bell, backspace, line feed
// and carriage return, and the tab, which some BIOSes (DOSBox's) expand.
bool isStringControl(char c) {
    uint8_t code = static_cast<uint8_t>(c);
    return code <= 13 && (code == 7 || code == 8 || code == 9 || code == 10 || code == 13);
}

using lanes::ScanWord;
constexpr int wordBytes = sizeof(ScanWord);
constexpr ScanWord eachByte = ~ScanWord{0} / 0xFF;  // 01h in every byte

// A word of characters at once: not zero when one of them is below 14,
// the only codes the string write can act on.
ScanWord belowFourteen(const char* text) {
    ScanWord word;
    __builtin_memcpy(&word, text, wordBytes);
    return (word - 0x0E * eachByte) & ~word & 0x80 * eachByte;
}

// How many of the first `limit` characters hold no code the string write
// would act on: a word at a time while none of its bytes is below 14.
int runWithoutControls(const char* text, int limit) {
    int run = 0;
    while (run + wordBytes <= limit && !belowFourteen(text + run)) run += wordBytes;
    while (run < limit && !isStringControl(text[run])) ++run;
    return run;
}

// Whether a whole text holds no such code; from a word's length on the
// last word overlaps the one before, so that nothing is read beyond it.
bool plainText(const char* text, int length) {
    if (length >= wordBytes) {
        ScanWord below = belowFourteen(text + length - wordBytes);
        for (int at = 0; at + wordBytes < length; at += wordBytes) below |= belowFourteen(text + at);
        if (below == 0) return true;
    }
    return runWithoutControls(text, length) == length;
}

// The usual text: it ends before the row's last column.
bool fitsTheRow(int column, int length) { return length > 0 && length <= console.width - column; }

// Such a text from row, column, holding no code the string write acts on,
// in one string write that takes the BIOS cursor along to its end. The
// console's cursor is set first, so that the write is the last thing done.
void writeRun(int row, int column, const char* text, int length) {
    console.row = row;
    console.column = column + length;
    console.biosRow = row;
    console.biosColumn = column + length;
    dos::writeString(text, static_cast<uint16_t>(length), textAttribute, static_cast<uint8_t>(row - 1),
                     static_cast<uint8_t>(column - 1), true);
}

}  // namespace

void startConsole() {
    console = ConsoleState{};
    textAttribute = 0x07;
    console.width = dos::videoColumns();
    console.videoSegment = dos::videoMode() == 7 ? 0xB000 : 0xB800;
    clearScreen();
    setCursorVisible(false);
}

int consoleWidth() { return console.width; }
int cursorRow() { return console.row; }
int cursorColumn() { return console.column; }

void clearScreen() {
    dos::scrollUp(0, textAttribute, 0, 0, screenRows - 1, static_cast<uint8_t>(console.width - 1));
    console.row = 1;
    console.column = 1;
    placeBiosCursor();
}

bool moveCursor(int row, int column, bool makeVisible) {
    if (row < 1 || row > screenRows || column < 1 || column > console.width) return false;
    console.row = row;
    console.column = column;
    placeBiosCursor(row, column);
    if (makeVisible) setCursorVisible(true);
    return true;
}

void setCursorVisible(bool visible) { dos::setCursorVisible(visible); }

void writeText(const char* text, int length, bool lineEndAfter) {
    if (fitsTheRow(console.column, length) && plainText(text, length)) {
        writeRun(console.row, console.column, text, length);
        if (lineEndAfter) writeLineEnd();
        return;
    }
    if (length > console.width - console.column + 1 && console.column != 1) nextRow();
    int at = 0;
    while (at < length) {
        // As much as fits the row in one string write, up to a control code.
        // On row 25 the string write would scroll the whole screen after the
        // last column: that character goes on its own.
        int room = console.width - console.column + (console.row == screenRows ? 0 : 1);
        int run = runWithoutControls(text + at, room < length - at ? room : length - at);
        if (run == 0) {
            putCharacter(text[at++]);
            continue;
        }
        // The BIOS cursor goes along: at the end of the run, or at the start
        // of the next row when the run filled this one.
        dos::writeString(text + at, static_cast<uint16_t>(run), textAttribute, static_cast<uint8_t>(console.row - 1),
                         static_cast<uint8_t>(console.column - 1), true);
        at += run;
        console.column += run;
        console.biosRow = console.row;
        console.biosColumn = console.column;
        if (console.column > console.width) {
            ++console.biosRow;
            console.biosColumn = 1;
            nextRow();
        }
    }
    if (lineEndAfter) nextRow();
    placeBiosCursor();
}

void writePlainTextAt(int row, int column, const char* text, int length) {
    bool placeTaken = row >= 1 && row <= screenRows && column >= 1 && column <= console.width;
    if (placeTaken && fitsTheRow(column, length)) {
        writeRun(row, column, text, length);
        return;
    }
    // Where moveCursor would take the cursor; the BIOS cursor follows with
    // the write, which places it in every case.
    if (placeTaken) {
        console.row = row;
        console.column = column;
    }
    writeText(text, length);
}

void writeCharacters(char c, int count, bool lineEndAfter) {
    if (count > console.width - console.column + 1 && console.column != 1) nextRow();
    while (count > 0) {
        int run = count < console.width - console.column + 1 ? count : console.width - console.column + 1;
        placeBiosCursor();
        dos::writeCharAndAttribute(c, textAttribute, static_cast<uint16_t>(run));
        count -= run;
        console.column += run;
        if (console.column > console.width) nextRow();
    }
    if (lineEndAfter) nextRow();
    placeBiosCursor();
}

void writeText(const char* text, bool lineEndAfter) {
    int length = 0;
    while (text[length]) ++length;
    writeText(text, length, lineEndAfter);
}

void writeLineEnd() {
    nextRow();
    placeBiosCursor();
}

const char decimalPairs[201] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

int decimalText(uint64_t value, char* text) {
    // Two digits at a time from the right.
    const char* pairs = decimalPairs;
    char reversed[20];
    int count = 0;
    while (value >= 100) {
        int pair = static_cast<int>(value % 100) * 2;
        value /= 100;
        reversed[count++] = pairs[pair + 1];
        reversed[count++] = pairs[pair];
    }
    if (value >= 10) {
        int pair = static_cast<int>(value) * 2;
        reversed[count++] = pairs[pair + 1];
        reversed[count++] = pairs[pair];
    } else {
        reversed[count++] = static_cast<char>('0' + value);
    }
    for (int i = 0; i < count; ++i) text[i] = reversed[count - 1 - i];
    text[count] = 0;
    return count;
}

int numberText(int64_t value, char* text) {
    text[0] = value < 0 ? '-' : ' ';
    // The magnitude of the most negative value still fits unsigned.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int length = 1 + decimalText(magnitude, text + 1);
    text[length++] = ' ';
    text[length] = 0;
    return length;
}

void writeNumber(int64_t value) {
    char text[24];
    writeText(text, numberText(value, text));
}

void switchOffKeyLabels() {}

bool pollKey(Key* key) {
    uint16_t waiting;
    if (!dos::peekKey(&waiting)) return false;
    *key = waitForKey();
    return true;
}

Key waitForKey() {
    uint16_t key = dos::readKey();
    uint8_t code = dos::keyChar(key);
    return Key{code, dos::keyScan(key), code == 0};
}

}  // namespace hexconv

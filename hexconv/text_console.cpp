#include "hexconv/text_console.h"

#include "dos/dos.h"

namespace hexconv {

namespace {

// The console keeps its own cursor (1-based) and tells the BIOS where it
// is before each character and at the end of each write.
struct Console {
    int width = 80;
    int row = 1;
    int column = 1;
    uint8_t attribute = 0x07;
};
Console console;

void placeBiosCursor() {
    dos::setCursorPosition(static_cast<uint8_t>(console.row - 1), static_cast<uint8_t>(console.column - 1));
}

void nextRow() {
    console.column = 1;
    if (console.row >= scrollingRows) {
        dos::scrollUp(1, console.attribute, 0, 0, scrollingRows - 1, static_cast<uint8_t>(console.width - 1));
        console.row = scrollingRows;
    } else {
        ++console.row;
    }
}

void putCharacter(char c) {
    placeBiosCursor();
    dos::writeCharAndAttribute(c, console.attribute, 1);
    if (console.column == console.width) {
        nextRow();
    } else {
        ++console.column;
    }
}

}  // namespace

void startConsole() {
    console = Console{};
    console.width = dos::videoColumns();
    clearScreen();
    setCursorVisible(false);
}

int consoleWidth() { return console.width; }
int cursorRow() { return console.row; }
int cursorColumn() { return console.column; }

void clearScreen() {
    dos::scrollUp(0, console.attribute, 0, 0, screenRows - 1, static_cast<uint8_t>(console.width - 1));
    console.row = 1;
    console.column = 1;
    placeBiosCursor();
}

bool moveCursor(int row, int column, bool makeVisible) {
    if (row < 1 || row > screenRows || column < 1 || column > console.width) return false;
    console.row = row;
    console.column = column;
    placeBiosCursor();
    if (makeVisible) setCursorVisible(true);
    return true;
}

void setCursorVisible(bool visible) { dos::setCursorVisible(visible); }

void setColours(uint8_t foreground, uint8_t background) {
    console.attribute = static_cast<uint8_t>((background & 0x07) << 4 | (foreground & 0x0F));
}

void writeText(const char* text, int length, bool lineEndAfter) {
    if (length > console.width - console.column + 1 && console.column != 1) nextRow();
    for (int i = 0; i < length; ++i) putCharacter(text[i]);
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

int decimalText(uint64_t value, char* text) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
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

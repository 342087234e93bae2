#include "hexconv/file_prompts.h"

#include "dos/dos.h"
#include "hexconv/converter_files.h"
#include "hexconv/converter_state.h"
#include "hexconv/failure_report.h"
#include "hexconv/text_console.h"

namespace hexconv {

namespace {

constexpr int statusRow = screenRows;
constexpr int openLine = 180;
constexpr int createLine = 210;
constexpr uint8_t enterKey = 13;
constexpr uint8_t backspaceKey = 8;
constexpr uint32_t pauseMicroseconds = 1000000;

// The length of the progress display that row 25 shows and nothing else,
// or 0: set by showWorking, dropped by everything else in a conversion
// that writes on row 25.
int workingLength = 0;

void blankName(char* name) {
    for (int i = 0; i < nameFieldLength; ++i) name[i] = ' ';
    name[nameFieldLength] = 0;
}

bool readsBlocks() {
    return state.fieldLabel[0] == 'B' && state.fieldLabel[1] == 'I' && state.fieldLabel[2] == 'N';
}

bool sameName(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// An output name the file services cannot take: after the drive, a leading
// dot, more than eight characters before a dot, a second dot, a character
// below 32, or a directory separator (a name stays inside its drive).
bool badOutputName(const char* name) {
    const char* p = name[0] && name[1] == ':' ? name + 2 : name;
    if (*p == '.') return true;
    int beforeDot = 0;
    int dots = 0;
    for (; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == '\\' || c == '/') return true;
        if (c == '.') {
            if (++dots > 1 || beforeDot > 8) return true;
        } else if (dots == 0) {
            ++beforeDot;
        }
    }
    return false;
}

// The failure of a refused create: a name the services cannot take, the
// input's own file, no room for another file, or the disk's error.
uint8_t createFailure(uint16_t error) {
    switch (error) {
        case dos::errFileNotFound:
        case dos::errPathNotFound:
            return failBadFileNumber;
        case dos::errSharingViolation:
            return failFileAlreadyOpen;
        case dos::errTooManyOpenFiles:
        case dos::errAccessDenied:
            return failTooManyFiles;
        default:
            return diskFailureCode(error);
    }
}

// " Working  " and the number text of the count as one text (written as a
// whole it lands where the two would). The text is kept from one display
// to the next: between two the count grows by 32, and adding that to the
// last two digits costs less than writing them all anew.
struct WorkingText {
    char text[40] = " Working  ";
    int length = 0;
    uint64_t count = 0;     // the count it shows; 0: nothing kept
    unsigned lastTwo = 0;   // count % 100, the value of its last two digits
};
WorkingText working;
constexpr int workingLabelLength = 10;
constexpr int firstDigit = workingLabelLength + 1;  // after the number's blank

// Adds `step` (below 100) to the kept number of two digits or more.
void addToWorkingNumber(unsigned step) {
    char* text = working.text;
    char* tens = text + working.length - 3;
    unsigned value = working.lastTwo + step;
    bool carry = value >= 100;
    if (carry) value -= 100;
    working.lastTwo = value;
    tens[0] = digitPairs[2 * value];
    tens[1] = digitPairs[2 * value + 1];
    if (!carry) return;
    char* digit = tens - 1;
    while (*digit == '9') *digit-- = '0';
    if (digit >= text + firstDigit) {
        ++*digit;
        return;
    }
    // Past the first digit: a new first digit 1.
    for (int i = working.length; i > firstDigit; --i) text[i] = text[i - 1];
    text[firstDigit] = '1';
    text[++working.length] = 0;
}

// Brings the kept text to byteCount: by the step when it is below 100 and
// the kept number has two digits or more (a count of 10 or more), else anew.
void updateWorkingText() {
    uint64_t count = state.byteCount;
    uint64_t step = count - working.count;  // a count that shrank: a step too big
    if (step < 100 && working.count >= 10) {
        addToWorkingNumber(static_cast<unsigned>(step));
    } else {
        working.length = workingLabelLength + numberText(static_cast<int64_t>(count), working.text + workingLabelLength);
        working.lastTwo = static_cast<unsigned>(count % 100);
    }
    working.count = count;
}

}  // namespace

void promptForFiles(const char* label) {
    for (int i = 0; i < 5; ++i) state.fieldLabel[i] = label[i];
    state.fieldLabel[5] = 0;
    blankName(state.inputName);
    blankName(state.outputName);
    showStatusLine();
    moveCursor(statusRow, inputFieldColumn);
    state.fieldColumn = inputFieldColumn;
    openInputFile();
    moveCursor(statusRow, outputFieldColumn);
    state.fieldColumn = outputFieldColumn;
    openOutputFile();
    clearStatusLine();
    showWorking();
}

void showStatusLine() {
    moveCursor(statusRow, 1);
    writeText(state.fieldLabel);
    writeText(state.inputName);
    writeText(" OUT= ");
    writeText(state.outputName);
    moveCursor(statusRow, state.fieldColumn);
    workingLength = 0;
}

void clearStatusLine() {
    moveCursor(statusRow, 1);
    writeCharacters(' ', state.clearWidth);
    moveCursor(statusRow, 1);
    workingLength = 0;
}

int readFileName(char* name) {
    char enteredName[nameFieldLength];
    int namePosition = 1;
    for (;;) {
        Key key = waitForKey();
        if (key.extended) continue;
        uint8_t code = key.code;
        if (code == enterKey) break;
        if (code == backspaceKey) {
            if (namePosition == 1) continue;
            --namePosition;
            moveCursor(statusRow, state.fieldColumn + namePosition - 1);
            writeText(" ");
            moveCursor(statusRow, state.fieldColumn + namePosition - 1);
            continue;
        }
        // A full field takes no more: the key is ignored.
        if (namePosition > nameFieldLength) continue;
        if (code > 96) code = static_cast<uint8_t>(code - 32);
        enteredName[namePosition - 1] = static_cast<char>(code);
        // Every code shows as its glyph, one column each, so that a
        // backspace always finds the column it blanks.
        writeText(&enteredName[namePosition - 1], 1);
        ++namePosition;
    }
    int typed = namePosition - 1;
    int length = 0;
    if (!(typed >= 2 && enteredName[1] == ':')) {
        name[length++] = state.defaultDrive[0];
        name[length++] = state.defaultDrive[1];
    }
    for (int i = 0; i < typed; ++i) name[length++] = enteredName[i];
    name[length] = 0;
    return length;
}

void openInputFile() {
    for (;;) {
        readFileName(state.inputName);
        if (testOpenInput(state.inputName) == 0) break;
        moveCursor(statusRow, state.fieldColumn);
        writeText(" NOT FOUND ");
        moveCursor(statusRow, state.fieldColumn);
        pause();
        blankName(state.inputName);
        showStatusLine();
    }
    if (uint16_t error = openInput(state.inputName)) reportFailure(diskFailureCode(error), openLine);
    state.byteCount = 0;
    state.checksum = 0;
}

void openOutputFile() {
    readFileName(state.outputName);
    if (sameName(state.outputName, state.inputName)) reportFailure(failFileAlreadyOpen, createLine);
    if (badOutputName(state.outputName)) reportFailure(failBadFileNumber, createLine);
    if (uint16_t error = createOutput(state.outputName, readsBlocks())) {
        reportFailure(createFailure(error), createLine);
    }
}

void showWorking() {
    // Over the last display alone a clear changes nothing that the new one
    // does not cover, as long as the count has not shrunk.
    if (workingLength == 0 || state.byteCount < working.count) clearStatusLine();
    updateWorkingText();
    workingLength = working.length;
    bool wasBlack = state.workingBackground == 0;
    state.workingBackground = wasBlack ? 7 : 0;
    if (wasBlack) {
        setColours(0, 7);
    } else {
        setColours(7, 0);
    }
    writePlainTextAt(statusRow, 1, working.text, working.length);  // a label, digits and blanks
    setColours(7, 0);
}

void pause() { dos::waitMicroseconds(pauseMicroseconds); }

}  // namespace hexconv

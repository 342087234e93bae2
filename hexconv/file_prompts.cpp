#include "hexconv/file_prompts.h"

#include "dos/dos.h"
#include "hexconv/converter_files.h"
#include "hexconv/converter_state.h"
#include "hexconv/failure_report.h"
#include "hexconv/file_identity.h"
#include "hexconv/text_console.h"
#include "hexconv/working_display.h"

namespace hexconv {

namespace {

constexpr int statusRow = screenRows;
constexpr int testOpenLine = 170;
constexpr int openLine = 180;
constexpr int createLine = 210;
constexpr uint8_t enterKey = 13;
constexpr uint8_t backspaceKey = 8;
constexpr uint32_t pauseMicroseconds = 1000000;

void blankName(char* name) {
    for (int i = 0; i < nameFieldLength; ++i) name[i] = ' ';
    name[nameFieldLength] = 0;
}

bool readsBlocks() { return state.fieldLabel[0] == 'B' && state.fieldLabel[1] == 'I' && state.fieldLabel[2] == 'N'; }

bool sameName(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// An output name the file services cannot take: after the drive, a leading
// dot, more than eight characters before a dot, a second dot, a character
// below 32, a directory separator (a name stays inside its drive), or a
// wildcard (a pattern names no one file, whatever a system makes of it).
bool badOutputName(const char* name) {
    const char* p = name[0] && name[1] == ':' ? name + 2 : name;
    if (*p == '.') return true;
    int beforeDot = 0;
    int dots = 0;
    for (; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == '\\' || c == '/' || c == '*' || c == '?') return true;
        if (c == '.') {
            if (++dots > 1 || beforeDot > 8) return true;
        } else if (dots == 0) {
            ++beforeDot;
        }
    }
    return false;
}

// The failure of a refused create: a name the services cannot take, the
// input's own file (reached by another name: the system keeps it from
// writers while it is open), no room for another file, or the disk's error.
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
    dropWorking();
}

void clearStatusLine() {
    moveCursor(statusRow, 1);
    writeCharacters(' ', state.clearWidth);
    moveCursor(statusRow, 1);
    dropWorking();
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
        uint16_t error = testOpenInput(state.inputName);
        if (error == 0) break;
        // No name would open while the system has no handle to give: the
        // prompt would come back for ever.
        if (error == dos::errTooManyOpenFiles) reportFailure(failTooManyFiles, testOpenLine);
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
    // However it is spelled: another drive, a path, a blank, a long type.
    if (sameName(state.outputName, state.inputName) || namesOneFile(state.outputName, state.inputName)) {
        reportFailure(failFileAlreadyOpen, createLine);
    }
    if (badOutputName(state.outputName)) reportFailure(failBadFileNumber, createLine);
    if (uint16_t error = createOutput(state.outputName, readsBlocks())) {
        reportFailure(createFailure(error), createLine);
    }
}

void pause() { dos::waitMicroseconds(pauseMicroseconds); }

}  // namespace hexconv

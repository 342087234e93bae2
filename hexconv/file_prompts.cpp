#include "hexconv/file_prompts.h"

#include "dos/dos.h"
#include "hexconv/converter_files.h"
#include "hexconv/converter_state.h"
#include "hexconv/failure_report.h"
#include "hexconv/hex_format.h"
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

// " Working  " and the number text of a count as the cells of row 25 in
// one of the display's two colours, put straight into video memory. The
// colours alternate, so each is shown every other time, and the count
// grows by 32 from one display to the next as a rule: right after a
// display its cells are made ready for the count 64 on, so that the next
// display in that colour finds them made long before (cells written just
// before they are copied whole would have the copy wait for the writes).
// Within ten thousand only the last four digits change: those are put in
// from the count, the rest made anew when it leaves the ten thousand.
struct WorkingCells {
    uint8_t cells[2 * 40];
    int length = 0;                 // cells; 0: none made
    uint64_t shows = ~uint64_t{0};  // the count they show; none once row 25 took another text
    uint64_t from = 0;              // the counts from `from` to below `to` differ
    uint64_t to = 0;                // from the one shown in the last four digits only
    unsigned high = 0, low = 0;     // those digits as two pairs, within such a ten thousand
};
WorkingCells workingCells[2];  // in grey on black, in black on grey
const uint8_t workingAttributes[2] = {0x07, 0x70};
uint64_t shownCount = 0;       // the count of the last display
constexpr int workingLabelLength = 10;
constexpr int workingPeriod = 2 * bytesPerLine;  // the count's step from one display in a colour to the next

// Row 25 written with another text: the display's cells are not what it shows.
void dropWorking() {
    workingLength = 0;
    workingCells[0].shows = workingCells[1].shows = ~uint64_t{0};
}

[[gnu::noinline]] void makeWorkingCells(WorkingCells& working, uint64_t count, uint8_t attribute) {
    char text[40] = " Working  ";
    int length = workingLabelLength + numberText(static_cast<int64_t>(count), text + workingLabelLength);
    for (int i = 0; i < length; ++i) {
        working.cells[2 * i] = static_cast<uint8_t>(text[i]);
        working.cells[2 * i + 1] = attribute;
    }
    working.length = length;
    working.shows = count;
    // Counts of five digits or more keep their length and leading digits
    // within the ten thousand.
    working.from = count >= 10000 ? count - count % 10000 : 0;
    working.to = count >= 10000 ? working.from + 10000 : 0;
    working.high = static_cast<unsigned>(count - working.from) / 100;
    working.low = static_cast<unsigned>(count - working.from) % 100;
}

// The last four digits as the pairs `high` and `low` put in.
inline void putWorkingDigits(WorkingCells& working, unsigned high, unsigned low) {
    uint8_t* thousands = working.cells + 2 * (working.length - 5);  // the number's blank follows
    thousands[0] = static_cast<uint8_t>(digitPairs[2 * high]);
    thousands[2] = static_cast<uint8_t>(digitPairs[2 * high + 1]);
    thousands[4] = static_cast<uint8_t>(digitPairs[2 * low]);
    thousands[6] = static_cast<uint8_t>(digitPairs[2 * low + 1]);
    working.high = high;
    working.low = low;
}

// The cells brought to `count` when it lies within their ten thousand:
// its last four digits put in. False, with nothing changed, for any other.
inline bool countWorkingCellsOn(WorkingCells& working, uint64_t count) {
    uint64_t rest = count - working.from;
    if (rest >= working.to - working.from) return false;
    putWorkingDigits(working, static_cast<unsigned>(rest) / 100, static_cast<unsigned>(rest) % 100);
    working.shows = count;
    return true;
}

// The cells brought to the count 64 on from theirs, with no division: the
// pairs of digits added to. False, with nothing changed, where that count
// leaves their ten thousand (or they have none).
inline bool stepWorkingCells(WorkingCells& working) {
    unsigned low = working.low + workingPeriod, high = working.high;
    if (low >= 100) {
        low -= 100;
        ++high;
    }
    if (high >= 100 || working.to == 0) return false;
    putWorkingDigits(working, high, low);
    working.shows += workingPeriod;
    return true;
}

// The cells brought to `count`, made anew where it left their ten thousand.
void countWorkingCells(WorkingCells& working, uint64_t count, uint8_t attribute) {
    if (!countWorkingCellsOn(working, count)) makeWorkingCells(working, count, attribute);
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

namespace {

// The display whose cells were not made ready: the first of a conversion,
// one after another text on row 25 or a count that shrank, one after a
// step other than 32. Kept out of line: the usual display needs none of
// this.
[[gnu::noinline]] void makeWorkingReady(WorkingCells& working, uint64_t count, uint8_t attribute) {
    // Over the last display alone a clear changes nothing that the new one
    // does not cover, as long as the count has not shrunk.
    if (workingLength == 0 || count < shownCount) clearStatusLine();
    countWorkingCells(working, count, attribute);
    workingLength = working.length;
}

}  // namespace

void showWorking() {
    uint64_t count = state.byteCount;
    int colour = state.workingBackground == 0 ? 1 : 0;  // black on grey after grey on black
    state.workingBackground = colour ? 7 : 0;
    WorkingCells& working = workingCells[colour];
    // The cells made ready at the last display in this colour, unless
    // another text, a count that shrank or a step other than 32 came between.
    if ((working.shows != count) | (count < shownCount)) makeWorkingReady(working, count, workingAttributes[colour]);
    shownCount = count;
    setColours(7, 0);
    writeCellsAt(statusRow, 1, working.cells, working.length);  // the whole display fits the row
    countWorkingCells(working, count + workingPeriod, workingAttributes[colour]);
}

void showWorkingLines(int lines) {
    while (lines > 0) {
        state.byteCount += bytesPerLine;
        showWorking();
        --lines;
        // The displays after it: each whose cells the one two before made
        // ready, as long as the one on the screen, with both cursors after
        // it, needs nothing but the cells moved to the screen and the next
        // digits put into them. Any other is a display of the usual kind.
        uint64_t count = state.byteCount;
        int colour = state.workingBackground == 0 ? 0 : 1;  // the one just shown
        const int length = console.column - 1;
        if (console.row != statusRow || console.biosRow != statusRow || console.biosColumn != console.column ||
            length <= 0 || length >= console.width) {
            continue;
        }
        const uint16_t segment = console.videoSegment;
        const auto at = static_cast<uint16_t>((statusRow - 1) * console.width * 2);
        for (; lines > 0; --lines) {
            WorkingCells& working = workingCells[colour ^ 1];
            if (working.shows != count + bytesPerLine || working.length != length) break;
            count += bytesPerLine;
            colour ^= 1;
            dos::copyToFar(segment, at, working.cells, static_cast<uint16_t>(2 * length));
            if (!stepWorkingCells(working)) makeWorkingCells(working, count + workingPeriod, workingAttributes[colour]);
        }
        state.byteCount = count;
        state.workingBackground = colour ? 7 : 0;
        shownCount = count;
    }
}

void pause() { dos::waitMicroseconds(pauseMicroseconds); }

}  // namespace hexconv

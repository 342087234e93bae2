#include "hexconv/conversions.h"

#include "hexconv/checksum_number.h"
#include "hexconv/converter_files.h"
#include "hexconv/converter_state.h"
#include "hexconv/failure_report.h"
#include "hexconv/file_prompts.h"
#include "hexconv/working_display.h"
#include "hexconv/hex_format.h"
#include "hexconv/text_console.h"

namespace hexconv {

namespace {

// The line numbers of the steps that can fail.
constexpr int endTestLine = 670;
constexpr int readLineLine = 680;
constexpr int writeByteLine = 730;
constexpr int closeLine = 760;
constexpr int firstByteLine = 870;
constexpr int digitsLine = 890;
constexpr int lineEndLine = 900;
constexpr int nextByteLine = 910;

const char lineEnd[] = {13, 10};
constexpr int dataLineLength = 2 * bytesPerLine + 2;

void check(uint8_t failure, int lineNumber) {
    if (failure) reportFailure(failure, lineNumber);
}

// The last checksum report of function C, to show it again.
struct ChecksumReport {
    bool shown;
    bool verified;
    uint64_t count;  // byteCount when it was shown
};
ChecksumReport lastReport;

void showChecksumReport(bool verified) {
    clearStatusLine();
    writeText(" Checksum found...and ");
    writeText(verified ? "verified." : "invalid.");
    writeText(" <enter>");
}

// The display of `count` (a multiple of 32, not above byteCount) shown
// again in the colours it had: each display so far has been followed by
// one of its own, and the colours alternate from one to the next.
void showWorkingOf(uint64_t count) {
    if ((state.byteCount / bytesPerLine - count / bytesPerLine) % 2 == 0) {
        state.workingBackground = state.workingBackground == 0 ? 7 : 0;
    }
    state.byteCount = count;
    showWorking();
}

// C: a failed write of the binary file. The bytes go to the system many
// records at a time, but the failure is reported as a writer of each byte
// at once meets it: at the first byte of the first record that the system
// did not take, under row 25 as it stood then, the display of the count
// before that byte or the checksum report shown at that count. Every
// checksum report comes after the bytes before it are on the disk, so none
// is shown past that byte.
void checkBytes(uint8_t failure) {
    if (!failure) return;
    uint32_t record;
    if (refusedOutputRecord(&record)) {
        uint64_t before = static_cast<uint64_t>(record) * recordSize;
        if (lastReport.shown && lastReport.count == before) {
            showChecksumReport(lastReport.verified);
        } else {
            showWorkingOf(before);
        }
    }
    reportFailure(failure, writeByteLine);
}

// C: the decoded bytes counted, summed, shown after every 32nd and
// written, taken up to each multiple of 32 at a time.
void convertBytes(const uint8_t* bytes, int count) {
    while (count > 0) {
        int toBoundary = bytesPerLine - static_cast<int>(state.byteCount % bytesPerLine);
        int n = count < toBoundary ? count : toBoundary;
        uint32_t sum = state.checksum;
        for (int i = 0; i < n; ++i) sum += bytes[i];
        state.checksum = static_cast<uint16_t>(sum % checksumModulus);
        state.byteCount += static_cast<uint64_t>(n);
        if (state.byteCount % bytesPerLine == 0) showWorking();
        checkBytes(writeOutput(reinterpret_cast<const char*>(bytes), n));
        bytes += n;
        count -= n;
    }
}

// C: the next line when it is 64 digits that begin at a multiple of 32
// bytes, read and decoded straight into the output buffer, then counted,
// summed and shown at once; false, with nothing read, for any other. The
// common line: its reading cannot fail.
bool convertDigitLine() {
    if (state.byteCount % bytesPerLine != 0) return false;
    int room;
    auto* to = reinterpret_cast<uint8_t*>(outputRoom(&room));
    int sum;
    if (room < bytesPerLine || !readDigitLine(to, &sum)) return false;
    state.checksum = static_cast<uint16_t>((state.checksum + static_cast<uint32_t>(sum)) % checksumModulus);
    state.byteCount += bytesPerLine;
    showWorking();
    checkBytes(commitOutput(bytesPerLine));
    return true;
}

// C: the next lines when they are 64 digits, a carriage return and a line
// feed each, as H writes them, and begin at a multiple of 32 bytes: as many
// as stand whole in the input buffer and fit the output buffer, read and
// decoded straight into it at once, then counted, shown and committed;
// false, with nothing read, when the next line is no such line.
bool convertDigitLines() {
    if (state.byteCount % bytesPerLine != 0) return false;
    int room;
    auto* to = reinterpret_cast<uint8_t*>(outputRoom(&room));
    uint32_t sum = 0;
    int lines = readDigitLines(to, room / bytesPerLine, &sum);
    if (lines == 0) return false;
    state.checksum = static_cast<uint16_t>((state.checksum + sum) % checksumModulus);
    showWorkingLines(lines);
    checkBytes(commitOutput(lines * bytesPerLine));
    return true;
}

// ";checksum", the number text of `checksum` and a line end; its length.
int checksumLine(uint16_t checksum, char* text) {
    const char label[] = ";checksum";
    for (int i = 0; i < checksumTextStart; ++i) text[i] = label[i];
    int length = checksumTextStart;
    length += numberText(checksum, text + length);
    text[length++] = lineEnd[0];
    text[length++] = lineEnd[1];
    return length;
}

// H: the display as it stood while data line `line` (from 0) was written,
// the count of the lines before it in that display's colours. Each line
// written so far has been followed by a display of its own.
void showWorkingOfLine(uint64_t line) {
    if (line < state.byteCount / bytesPerLine) showWorkingOf(line * bytesPerLine);
}

// H: a failed write of the text. The text goes to the system many records
// at a time, but the failure is reported as one record at a time meets it:
// at the step that filled the first record that the system did not take,
// with the display of that moment. That step is where the record's last
// byte stands in the text: in the digits or the line end of a data line,
// in the closing line end or the checksum line, or else in the end mark
// and filler that the close writes. Every write comes after the display
// of the lines written so far; the checksum is final once they all are.
// `lineNumber` serves a failure that no refused record explains: the
// close itself.
void checkText(uint8_t failure, int lineNumber) {
    if (!failure) return;
    uint32_t record;
    if (refusedOutputRecord(&record)) {
        uint64_t last = static_cast<uint64_t>(record) * recordSize + recordSize - 1;
        uint64_t dataEnd = state.byteCount / bytesPerLine * dataLineLength;
        if (last < dataEnd) {
            lineNumber = last % dataLineLength < 2 * bytesPerLine ? digitsLine : lineEndLine;
            showWorkingOfLine(last / dataLineLength);
        } else {
            char text[40];
            lineNumber = last < dataEnd + 2 + checksumLine(state.checksum, text) ? nextByteLine : closeLine;
        }
    }
    reportFailure(failure, lineNumber);
}

// H: data lines of 32 bytes each and their line ends, as many of `lines`
// as the output buffer has room for, then a display after each; the lines
// are written with the records they fill. Only the last can fill the
// buffer, so a write meets the display of the lines before it, as line by
// line. The lines done.
int writeDataLines(const uint8_t* bytes, int lines) {
    int room;
    char* to = outputRoom(&room);
    if (room < dataLineLength) {
        checkText(makeOutputRoom(dataLineLength), digitsLine);
        to = outputRoom(&room);
    }
    int n = room / dataLineLength < lines ? room / dataLineLength : lines;
    uint32_t sum = encodeDataLines(bytes, n, to);
    state.checksum = static_cast<uint16_t>((state.checksum + sum) % checksumModulus);
    showWorkingLines(n);
    checkText(commitOutput(n * dataLineLength), lineEndLine);
    return n;
}

}  // namespace

void convertFromHex() {
    promptForFiles("HEX= ");
    lastReport.shown = false;
    for (;;) {
        if (convertDigitLines() || convertDigitLine()) continue;
        bool atEnd;
        check(textAtEnd(&atEnd), endTestLine);
        if (atEnd) break;
        const char* line;
        int length;
        check(readTextLine(&line, &length), readLineLine);
        if (length == 0) continue;
        if (line[0] == ';') {
            // A report is shown only once the bytes before it are written.
            if (isChecksumLine(line, length)) checkBytes(storeHeldBytes());
            checkChecksumLine(line, length, state.checksum);
            continue;
        }
        uint8_t bytes[(maxLineLength + 1) / 2];
        convertBytes(bytes, decodeDataLine(line, length, bytes));
    }
    // The last record, completed with zeros, before the files are closed.
    checkBytes(writeHeldRecords());
    showCompletionReport();
}

void convertToHex() {
    promptForFiles("BIN= ");
    const uint8_t* blocks;
    int count;
    check(takeBlocks(&blocks, &count), firstByteLine);
    while (count > 0) {
        for (int at = 0; at < count;) at += writeDataLines(blocks + at, (count - at) / bytesPerLine) * bytesPerLine;
        check(takeBlocks(&blocks, &count), nextByteLine);
    }
    checkText(writeOutput(lineEnd, 2), nextByteLine);
    checkText(writeChecksumLine(state.checksum), nextByteLine);
    showCompletionReport();
}

void showCompletionReport() {
    // Only H's text can still be held here: C writes its last record
    // before, and its close only brings the directory entry up to date.
    checkText(closeAllFiles(), closeLine);
    clearStatusLine();
    writeText(state.outputName);
    writeText(" created. ");
    writeNumber(static_cast<int64_t>(state.byteCount));
    writeText(" bytes loaded:");
    writeText(" <enter>");
    waitForKey();
}

void checkChecksumLine(const char* line, int length, uint16_t checksum) {
    if (!isChecksumLine(line, length)) return;
    Single number = readChecksumNumber(line + checksumTextStart, length - checksumTextStart);
    bool verified = isChecksumValue(number, checksum);
    showChecksumReport(verified);
    lastReport = {true, verified, state.byteCount};
    waitForKey();
}

uint8_t writeChecksumLine(uint16_t checksum) {
    char text[40];
    return writeOutput(text, checksumLine(checksum, text));
}

}  // namespace hexconv

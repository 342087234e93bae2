#include "hexconv/converter_files.h"

#include "dos/dos.h"
#include "hexconv/failure_report.h"
#include "hexconv/hex_format.h"

namespace hexconv {

namespace {

constexpr uint8_t filler = endOfTextMark;

struct InputFile {
    bool open;
    uint16_t handle;
    int filled;      // bytes in the buffer
    int position;    // the next byte to take
    bool dataEnded;  // a read found nothing more
    TextLineReader reader;
    uint8_t buffer[fileBufferSize];
};

struct OutputFile {
    bool open;
    bool text;
    uint16_t handle;
    int held;                // bytes in the buffer; every write begins at a record's start
    uint32_t recordsTaken;   // by the system
    bool refused;            // a write failed; then:
    uint32_t refusedRecord;  // the first record of it the system did not take
    char buffer[fileBufferSize];
};

InputFile input;
OutputFile output;

// Fills the input buffer anew; `filled` 0 at the end of the file.
uint8_t refill() {
    input.position = 0;
    input.filled = 0;
    if (input.dataEnded) return 0;
    dos::Result r = dos::readFile(input.handle, input.buffer, fileBufferSize);
    if (r.carry) return diskFailureCode(r.value);
    input.filled = r.value;
    if (r.value < fileBufferSize) input.dataEnded = true;
    return 0;
}

// Writes the first `count` bytes held, whole records, and moves the rest
// to the buffer's start. A short count is a full disk: the file is closed
// then and there, keeping what fitted.
uint8_t writeRecords(int count) {
    if (!output.open || count == 0) return 0;
    dos::Result r = dos::writeFile(output.handle, output.buffer, static_cast<uint16_t>(count));
    uint16_t taken = r.carry ? 0 : r.value;
    if (r.carry || taken < count) {
        output.refused = true;
        output.refusedRecord = output.recordsTaken + taken / recordSize;
    }
    if (r.carry) return diskFailureCode(r.value);
    if (taken < count) {
        dos::closeFile(output.handle);
        output.open = false;
        output.held = 0;
        return failDiskFull;
    }
    output.recordsTaken += static_cast<uint32_t>(count / recordSize);
    output.held -= count;
    __builtin_memmove(output.buffer, output.buffer + count, static_cast<size_t>(output.held));
    return 0;
}

uint8_t writeHeld() { return writeRecords(output.held); }

// The last record completed with `fill`, then everything written.
uint8_t completeRecordAndWrite(char fill) {
    while (output.held % recordSize != 0) output.buffer[output.held++] = fill;
    return writeHeld();
}

}  // namespace

uint16_t testOpenInput(const char* name) {
    // A pattern names no one file, whatever a system would open for it.
    for (const char* p = name; *p; ++p)
        if (*p == '*' || *p == '?') return dos::errFileNotFound;
    dos::Result r = dos::openFile(name, dos::openRead | dos::openShareDenyWrite);
    if (r.carry) return r.value;
    r = dos::closeFile(r.value);
    return r.carry ? r.value : 0;
}

uint16_t openInput(const char* name) {
    dos::Result r = dos::openFile(name, dos::openRead | dos::openShareDenyWrite);
    if (r.carry) return r.value;
    input.open = true;
    input.handle = r.value;
    input.filled = 0;
    input.position = 0;
    input.dataEnded = false;
    startReading(input.reader);
    return 0;
}

uint16_t createOutput(const char* name, bool text) {
    dos::Result r = dos::createFile(name, 0);
    if (r.carry) return r.value;
    output.open = true;
    output.text = text;
    output.handle = r.value;
    output.held = 0;
    output.recordsTaken = 0;
    output.refused = false;
    return 0;
}

namespace {

// The slow ways of the two below, kept out of line so that their common
// paths save no registers.

// What stands between two lines passed over, across refills.
__attribute__((noinline)) uint8_t passBetweenLines(bool* atEnd) {
    for (;;) {
        if (input.reader.ended) break;
        if (input.position == input.filled) {
            if (uint8_t failure = refill()) return failure;
            if (input.filled == 0) break;
        }
        input.position += skipBetweenLines(input.reader, input.buffer + input.position, input.filled - input.position);
        if (input.reader.ended) break;
        if (input.position < input.filled) {
            *atEnd = false;
            return 0;
        }
    }
    *atEnd = true;
    return 0;
}

// A line taken into the reader's own line piece by piece, across refills.
__attribute__((noinline)) uint8_t copyLine(const char** line, int* length) {
    TextLineReader& reader = input.reader;
    reader.length = 0;
    *line = reader.line;
    bool complete = false;
    while (!complete && !reader.ended) {
        if (input.position == input.filled) {
            if (uint8_t failure = refill()) return failure;
            if (input.filled == 0) break;  // the end of the file ends the line
        }
        input.position += takeLine(reader, input.buffer + input.position, input.filled - input.position, &complete);
    }
    *length = reader.length;
    return 0;
}

}  // namespace

uint8_t textAtEnd(bool* atEnd) {
    // Most often the first character of a line is next.
    if (!input.reader.ended && input.position < input.filled &&
        beginsLine(input.reader, input.buffer[input.position])) {
        *atEnd = false;
        return 0;
    }
    return passBetweenLines(atEnd);
}

uint8_t readTextLine(const char** line, int* length) {
    // A line that stands whole in the buffer is handed over where it stands.
    if (!input.reader.ended && input.position < input.filled) {
        int used =
            takeWholeLine(input.reader, input.buffer + input.position, input.filled - input.position, line, length);
        if (used > 0) {
            input.position += used;
            return 0;
        }
    }
    return copyLine(line, length);
}

bool readDigitLine(uint8_t* bytes, int* sum) {
    if (input.reader.ended) return false;
    int used = takeDigitLine(input.reader, input.buffer + input.position, input.filled - input.position, bytes, sum);
    input.position += used;
    return used > 0;
}

int readDigitLines(uint8_t* bytes, int most, uint32_t* sum) {
    if (input.reader.ended) return 0;
    int lines =
        takeDigitLines(input.reader, input.buffer + input.position, input.filled - input.position, bytes, most, sum);
    input.position += lines * writtenLineLength;
    return lines;
}

uint8_t takeBlocks(const uint8_t** bytes, int* count) {
    *bytes = input.buffer;
    if (uint8_t failure = refill()) return failure;
    int n = input.filled;
    while (n % recordSize != 0) input.buffer[n++] = 0;
    *count = n;
    return 0;
}

char* outputRoom(int* room) {
    *room = fileBufferSize - output.held;
    return output.buffer + output.held;
}

uint8_t makeOutputRoom(int count) {
    if (fileBufferSize - output.held >= count) return 0;
    return writeRecords(output.held - output.held % recordSize);
}

bool refusedOutputRecord(uint32_t* record) {
    *record = output.refusedRecord;
    return output.refused;
}

uint8_t commitOutput(int count) {
    output.held += count;
    return output.held == fileBufferSize ? writeHeld() : 0;
}

uint8_t writeOutput(const char* bytes, int count) {
    while (count > 0) {
        int room;
        char* to = outputRoom(&room);
        int n = count < room ? count : room;
        __builtin_memcpy(to, bytes, static_cast<size_t>(n));
        bytes += n;
        count -= n;
        if (uint8_t failure = commitOutput(n)) return failure;
        if (!output.open) return 0;
    }
    return 0;
}

uint8_t writeHeldRecords() { return completeRecordAndWrite(0); }

uint8_t storeHeldBytes() {
    if (!output.open) return 0;
    int part = output.held % recordSize;
    if (part == 0) return writeHeld();
    char last[recordSize];
    __builtin_memcpy(last, output.buffer + output.held - part, static_cast<size_t>(part));
    if (uint8_t failure = completeRecordAndWrite(0)) return failure;
    // The last record is written again when it is complete.
    --output.recordsTaken;
    __builtin_memcpy(output.buffer, last, static_cast<size_t>(part));
    output.held = part;
    dos::Result r = dos::moveFilePointer(output.handle, dos::seekFromHere, -recordSize);
    return r.carry ? diskFailureCode(r.value) : 0;
}

uint8_t closeAllFiles() {
    uint8_t failure = 0;
    if (output.open) {
        if (output.text) {
            // A buffer held after a failed write goes first.
            if (output.held == fileBufferSize) failure = writeHeld();
            if (!failure && output.open) output.buffer[output.held++] = static_cast<char>(endOfTextMark);
        }
        if (!failure) failure = completeRecordAndWrite(output.text ? static_cast<char>(filler) : 0);
        if (output.open) {
            dos::Result r = dos::closeFile(output.handle);
            if (r.carry && !failure) failure = diskFailureCode(r.value);
        }
        output.open = false;
        output.held = 0;
    }
    if (input.open) {
        dos::Result r = dos::closeFile(input.handle);
        if (r.carry && !failure) failure = diskFailureCode(r.value);
        input.open = false;
    }
    return failure;
}

}  // namespace hexconv

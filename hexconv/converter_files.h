// The converter's two open files over the handle services: the input read
// as text lines or as 128-byte blocks, the output written as text or as
// 128-byte records. Both go through buffers of whole records, so the
// system sees a few large reads and writes instead of one per byte.
//
// Reading and writing give 0 or the failure code to report: 61 for a full
// disk, 70, 71 or 72 for a disk error the system reported.
#pragma once

#include <cstdint>

namespace hexconv {

constexpr int recordSize = 128;
constexpr int fileBufferSize = 128 * recordSize;  // 16 KiB, for each of the two files

// --- opening: 0 or the system's error code ---------------------------------

// Opens the file for reading and closes it again; a name with * or ? is
// not found.
uint16_t testOpenInput(const char* name);
// The input, for reading, kept from writers while it is open.
uint16_t openInput(const char* name);
// The output, created empty (an existing file of that name is replaced).
// A text output gets its end-of-text mark when it is closed.
uint16_t createOutput(const char* name, bool text);

// --- the input as text -------------------------------------------------------

// Whether the text has ended: no more data, or an end-of-text mark next.
uint8_t textAtEnd(bool* atEnd);
// The next line, up to 255 characters (`line` stays valid until the next
// call: it points into the input buffer or into the reader's line).
uint8_t readTextLine(const char** line, int* length);
// The next line, decoded into `bytes` (32), when it is 64 hexadecimal
// digits and its carriage return standing whole in the input buffer: the
// common line, whose end test and reading cannot fail. Sets `sum` to the
// sum of the bytes; false, with nothing taken, for any other line.
bool readDigitLine(uint8_t* bytes, int* sum);
// The next lines, when they are lines of 64 hexadecimal digits ended by a
// carriage return and a line feed, as H writes them, standing whole in
// the input buffer: up to `most`, decoded into `bytes` (32 each). Returns
// how many, adding the sum of their bytes to `sum`; 0, with nothing taken,
// for any other line. Like readDigitLine's, their reading cannot fail.
int readDigitLines(uint8_t* bytes, int most, uint32_t* sum);

// --- the input as blocks -----------------------------------------------------

// The next bytes of the file, a whole number of 128-byte blocks, the last
// block completed with zeros; `count` 0 when the file has run out.
uint8_t takeBlocks(const uint8_t** bytes, int* count);

// --- the output -----------------------------------------------------------------

// Room for the next bytes in the output buffer: at least 1.
char* outputRoom(int* room);
// Room for at least `count` bytes (a record's size at most): where there is
// less, the whole records held are written first.
uint8_t makeOutputRoom(int count);
// Takes `count` bytes just put into the room; writes the buffer when it is
// full. A full disk closes the output at once with what fitted.
uint8_t commitOutput(int count);
// Copies and commits, as many rooms as it takes.
uint8_t writeOutput(const char* bytes, int count);
// Writes every byte held, the last record completed with zeros.
uint8_t writeHeldRecords();
// Writes every byte held as writeHeldRecords does, but keeps the bytes of
// a last record in part held, the file's position back at its start: the
// bytes so far are then on the disk as if each had been written when it
// came, and the next ones complete that record.
uint8_t storeHeldBytes();
// After a failed write: the first record of it that the system did not
// take, counted from the file's start; false while no write has failed.
bool refusedOutputRecord(uint32_t* record);

// Closes both files; the output first gets what is still held, a text its
// end-of-text mark and filler. Returns the first failure; both are closed
// whatever happens.
uint8_t closeAllFiles();

}  // namespace hexconv

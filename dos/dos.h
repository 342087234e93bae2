// The machine's services as the programs call them: the DOS functions of
// interrupt 21h and the BIOS keyboard and video services, one small typed
// wrapper each. Which backend answers them is chosen at link time: the host
// emulation (dos/host/) or real interrupt calls (dos/real/).
//
// Freestanding on purpose: plain records, fixed sizes, no heap, no library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// Error codes that DOS returns in AX with the carry flag set.
enum ErrorCode : uint16_t {
    errInvalidFunction = 1,
    errFileNotFound = 2,
    errPathNotFound = 3,
    errTooManyOpenFiles = 4,
    errAccessDenied = 5,
    errInvalidHandle = 6,
    errArenaTrashed = 7,
    errInsufficientMemory = 8,
    errInvalidBlock = 9,
    errInvalidAccess = 12,
    errInvalidDrive = 15,
    errNoMoreFiles = 18,
    errWriteProtect = 19,
    errNotReady = 21,
    errGeneralFailure = 31,
    errSharingViolation = 32,
    errDiskFull = 39,  // a write that a disk cache held back found no room
};

// The outcome of a service that can fail: the carry flag and AX.
// With carry clear, `value` is the service's result (a handle, a count,
// a segment); with carry set it is the error code.
struct Result {
    bool carry;
    uint16_t value;
};

// File attribute bits, as in a directory entry.
enum Attribute : uint8_t {
    attrReadOnly = 0x01,
    attrHidden = 0x02,
    attrSystem = 0x04,
    attrVolumeLabel = 0x08,
    attrDirectory = 0x10,
    attrArchive = 0x20,
};

#pragma pack(push, 1)
// The 43-byte find record that find first / find next fill in the current
// transfer area. The first 21 bytes belong to the system: they carry all
// that find next needs, so a copy of the record can be put back later and
// the search goes on where it stopped.
struct FindRecord {
    uint8_t reserved[21];
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];  // "NAME.EXT" and a terminating zero
};
#pragma pack(pop)
static_assert(sizeof(FindRecord) == 43, "the find record is 43 bytes");

// --- the program's start ---------------------------------------------------

// The machine readied for the program before its first service call: on
// the host, the emulation wired to the terminal and the mounted drives;
// on DOS there is nothing left to do. A full-screen program also gets the
// console.
enum StartKind : uint8_t { lineProgram, screenProgram };
void startProgram(StartKind kind);

// --- DOS, interrupt 21h -------------------------------------------------

struct Version {
    uint8_t major;  // 0 on version 1 systems
    uint8_t minor;
};
Version getVersion();  // 30h

void displayChar(char c);             // 02h
void printString(const char* text);   // 09h: writes up to the '$', not the '$'
void flushKeyboard();                 // 0Ch with AL = 0: discard typed-ahead keys
void bufferedInput(uint8_t* buffer);  // 0Ah: buffer[0] capacity, [1] count, [2..] text and CR

uint8_t getCurrentDrive();           // 19h: 0 is A
uint8_t selectDrive(uint8_t drive);  // 0Eh: 0 is A; returns the number of logical drives

void setTransferArea(void* area);  // 1Ah

// 11h: search the current directory of the drive in an unopened normal FCB
// (byte 0 drive, 0 default and 1 A; bytes 1-11 the name template).
// True when an entry was found; the transfer area then holds the drive byte
// and the 32-byte directory entry (33 bytes).
bool fcbFindFirst(const uint8_t* fcb);

Result changeDirectory(const char* path);  // 3Bh
// 47h: the current directory of `drive` (0 the default, 1 A) from below
// the root, without a leading backslash ("" at the root), into `path` (64).
Result getCurrentDirectory(uint8_t drive, char* path);
Result findFirst(const char* pattern, uint8_t attributes);  // 4Eh, into the transfer area
Result findNext();                                          // 4Fh, on the transfer area

// Handle file services. Open modes: access in bits 0-2, sharing in bits 4-6.
enum OpenMode : uint8_t {
    openRead = 0x00,
    openWrite = 0x01,
    openReadWrite = 0x02,
    openShareCompatibility = 0x00,
    openShareDenyAll = 0x10,
    openShareDenyWrite = 0x20,
    openShareDenyRead = 0x30,
    openShareDenyNone = 0x40,
};
Result createFile(const char* name, uint8_t attributes);                // 3Ch: handle
Result openFile(const char* name, uint8_t mode);                        // 3Dh: handle
Result closeFile(uint16_t handle);                                      // 3Eh
Result readFile(uint16_t handle, void* buffer, uint16_t count);         // 3Fh: bytes read
Result writeFile(uint16_t handle, const void* buffer, uint16_t count);  // 40h: bytes written
// 60h (DOS 3 on): the name of the file a path reaches as the system keeps
// it, into `canonical` (128): drive, path from the root, name and type as
// stored, "B:\DIR\NAME.EXT". Two paths to one file give one name.
Result canonicalName(const char* path, char* canonical);

// 42h: the file's position moved by `offset` from its start, the position
// itself or its end; the value is the low word of the new position.
enum SeekOrigin : uint8_t { seekFromStart = 0, seekFromHere = 1, seekFromEnd = 2 };
Result moveFilePointer(uint16_t handle, SeekOrigin origin, int32_t offset);

// 4404h: receive control data from the block device of `drive` (1 is A).
// Returns the number of bytes the driver delivered.
Result receiveControlData(uint8_t drive, void* buffer, uint16_t count);

// Refused for want of memory (error 8), 48h gives the largest free block's
// size and 4Ah the most the block can have (BX), where asked for.
Result allocateMemory(uint16_t paragraphs, uint16_t* largest = nullptr);               // 48h: segment
Result freeMemory(uint16_t segment);                                                   // 49h
Result resizeMemory(uint16_t segment, uint16_t paragraphs, uint16_t* most = nullptr);  // 4Ah
uint16_t getProgramSegment();  // the program's own block: a .COM's PSP is its code segment

// 4Ch; on a version 1 system, which has no 4Ch, 20h, and no return code.
[[noreturn]] void terminate(uint8_t returnCode);

// The routine the system runs when it ends the program from outside (on
// the host: SIGTERM, SIGHUP, or SIGINT where the break key is the system's,
// at the program's next service call; or input that runs out while the
// program waits for a key), before the end; it closes what the program
// holds and returns. On DOS nothing does; the programs' test builds, whose
// keyboard is a script (build/dos/test/), end that way when it runs out.
void setEndRoutine(void (*routine)());

// The break key (vector 23h) and disk errors (vector 24h). Taken over, the
// break key arrives as a key (code 3, then the extended key 0, 0) and a
// disk error fails the call that met it; released, the system's own
// handling applies. The end of a program gives both back.
void takeOverBreakKey();
void releaseBreakKey();
void takeOverDiskErrors();
void releaseDiskErrors();

// Memory that belongs to someone else, by segment and offset: a driver's,
// or the video adapter's, whose text cells (character, then attribute) lie
// row after row from B800:0000 (B000:0000 in the monochrome mode 7).
uint8_t peekByte(uint16_t segment, uint16_t offset);
void pokeByte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t peekWord(uint16_t segment, uint16_t offset);
void pokeWord(uint16_t segment, uint16_t offset, uint16_t value);
// `count` bytes to segment:offset on, as a string move (REP MOVSB) makes them.
void copyToFar(uint16_t segment, uint16_t offset, const void* bytes, uint16_t count);
// `frames` runs of `count` bytes each, one after another from `bytes`, each
// moved in turn to segment:offset on: as that many calls of copyToFar make
// them, in one. It stays for the host, which copies only the frames a draw
// sees: C of written lines takes two thirds of its time with copyToFar.
void copyFramesToFar(uint16_t segment, uint16_t offset, const void* bytes, uint16_t count, int frames);

// --- BIOS keyboard, interrupt 16h ----------------------------------------

// A key as the BIOS gives it: scan code in the high byte, character code in
// the low byte (0 for keys without one, such as cursor and function keys).
inline uint8_t keyChar(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }
inline uint8_t keyScan(uint16_t key) { return static_cast<uint8_t>(key >> 8); }

uint16_t readKey();           // function 0: waits for a key and takes it
bool peekKey(uint16_t* key);  // function 1: a key waiting? it is not taken

// --- BIOS video, interrupt 10h --------------------------------------------

// Rows and columns here count from 0, as the BIOS counts them.
uint8_t videoColumns();                                                 // 0Fh: AH
uint8_t videoMode();                                                    // 0Fh: AL
void setCursorPosition(uint8_t row, uint8_t column);                    // 02h
void getCursorPosition(uint8_t* row, uint8_t* column);                  // 03h
void setCursorVisible(bool visible);                                    // 01h
void writeCharAndAttribute(char c, uint8_t attribute, uint16_t count);  // 09h, cursor stays
// 13h: `count` characters from row, column in one attribute, running on
// into the next rows (the screen scrolls up after the last); bell,
// backspace, line feed and carriage return act as those controls. The
// cursor moves to the end when `moveCursor` is set, else it stays.
void writeString(const char* text, uint16_t count, uint8_t attribute, uint8_t row, uint8_t column, bool moveCursor);
// 06h: scroll the window up by `lines`, filling with blanks in `attribute`
// (0 lines blanks the whole window).
void scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);

// --- BIOS system services, interrupt 15h -----------------------------------

// Function 86h: waits the time given and returns; what the screen shows is
// brought up to date first. Only a person at a terminal needs the time to
// pass: with keys from a script or a pipe the wait returns at once.
void waitMicroseconds(uint32_t microseconds);

}  // namespace dos

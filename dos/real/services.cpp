// dos.h on a real DOS machine: each service one interrupt call through the
// register record, DOS's int 21h, the BIOS's int 10h, 15h and 16h.
#include "dos/dos.h"
#include "dos/real/keyboard.h"
#include "dos/real/registers.h"

extern "C" {
// handlers.S
void breakHandler();
void criticalErrorHandler();
extern volatile uint8_t breakPending;
extern volatile uint8_t criticalErrorCode;
}

namespace dos {

using real::intcall;
using real::registers;
using real::Registers;

namespace {

uint16_t offsetOf(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// The call in place: `r` goes in and comes back with the handler's registers.
Registers& call(uint8_t vector, Registers& r) {
    intcall(vector, &r, &r);
    return r;
}

Registers& dosCall(uint8_t function, Registers& r) {
    r.ah = function;
    return call(0x21, r);
}

uint8_t dosCallAl(uint8_t function) {
    Registers r = registers();
    return dosCall(function, r).al;
}

// A version 1 system has neither 35h nor 4Ch: it answers a function it does
// not know with AL = 0, which is also what its 30h gives.
bool versionOne() { return dosCallAl(0x30) < 2; }

// A call's outcome. A disk error that our handler failed comes back as
// "fail on int 24h" (83); the error it stood for is the handler's code
// (0 write-protected, 2 not ready, ...) counted from 19, as DOS counts.
constexpr uint16_t failedByHandler = 83;
Result resultOf(const Registers& r) {
    if (r.carry() && r.ax == failedByHandler) return {true, static_cast<uint16_t>(19 + criticalErrorCode)};
    return {r.carry(), r.ax};
}

struct Vector {
    uint16_t offset, segment;
};
Vector savedBreak, savedBiosBreak, savedDiskErrors;
bool breakTaken, diskErrorsTaken;

Vector getVector(uint8_t number) {
    if (versionOne()) return {peekWord(0, uint16_t{number} * 4u), peekWord(0, uint16_t{number} * 4u + 2u)};
    Registers r = registers();
    r.al = number;
    dosCall(0x35, r);
    return {r.bx, r.es};
}

void setVector(uint8_t number, Vector v) {
    Registers r = registers();
    r.al = number;
    r.ds = v.segment;
    r.dx = v.offset;
    dosCall(0x25, r);
}

Vector ours(void (*handler)()) { return {offsetOf(reinterpret_cast<const void*>(handler)), real::programSegment()}; }

void (*endRoutine)();
uint16_t cursorShape;  // as the cursor looked before it was hidden; 0: not hidden yet

}  // namespace

// --- the program's start ---------------------------------------------------

void startProgram(StartKind) {}

// --- DOS -------------------------------------------------------------------

Version getVersion() {
    Registers r = registers();
    dosCall(0x30, r);
    return {r.al, r.ah};
}

void displayChar(char c) {
    Registers r = registers();
    r.dl = static_cast<uint8_t>(c);
    dosCall(0x02, r);
}

void printString(const char* text) {
    Registers r = registers();
    r.dx = offsetOf(text);
    dosCall(0x09, r);
}

void flushKeyboard() {
    Registers r = registers();
    r.al = 0;
    dosCall(0x0C, r);
}

void bufferedInput(uint8_t* buffer) {
    Registers r = registers();
    r.dx = offsetOf(buffer);
    dosCall(0x0A, r);
}

uint8_t getCurrentDrive() { return dosCallAl(0x19); }

uint8_t selectDrive(uint8_t drive) {
    Registers r = registers();
    r.dl = drive;
    return dosCall(0x0E, r).al;
}

void setTransferArea(void* area) {
    Registers r = registers();
    r.dx = offsetOf(area);
    dosCall(0x1A, r);
}

bool fcbFindFirst(const uint8_t* fcb) {
    Registers r = registers();
    r.dx = offsetOf(fcb);
    return dosCall(0x11, r).al == 0;
}

Result changeDirectory(const char* path) {
    Registers r = registers();
    r.dx = offsetOf(path);
    return resultOf(dosCall(0x3B, r));
}

Result getCurrentDirectory(uint8_t drive, char* path) {
    Registers r = registers();
    r.dl = drive;
    r.si = offsetOf(path);
    return resultOf(dosCall(0x47, r));
}

Result findFirst(const char* pattern, uint8_t attributes) {
    Registers r = registers();
    r.cx = attributes;
    r.dx = offsetOf(pattern);
    return resultOf(dosCall(0x4E, r));
}

Result findNext() {
    Registers r = registers();
    return resultOf(dosCall(0x4F, r));
}

Result createFile(const char* name, uint8_t attributes) {
    Registers r = registers();
    r.cx = attributes;
    r.dx = offsetOf(name);
    return resultOf(dosCall(0x3C, r));
}

Result openFile(const char* name, uint8_t mode) {
    Registers r = registers();
    r.al = mode;
    r.dx = offsetOf(name);
    return resultOf(dosCall(0x3D, r));
}

Result closeFile(uint16_t handle) {
    Registers r = registers();
    r.bx = handle;
    return resultOf(dosCall(0x3E, r));
}

Result readFile(uint16_t handle, void* buffer, uint16_t count) {
    Registers r = registers();
    r.bx = handle;
    r.cx = count;
    r.dx = offsetOf(buffer);
    return resultOf(dosCall(0x3F, r));
}

Result writeFile(uint16_t handle, const void* buffer, uint16_t count) {
    Registers r = registers();
    r.bx = handle;
    r.cx = count;
    r.dx = offsetOf(buffer);
    return resultOf(dosCall(0x40, r));
}

Result canonicalName(const char* path, char* canonical) {
    Registers r = registers();
    r.si = offsetOf(path);
    r.di = offsetOf(canonical);
    return resultOf(dosCall(0x60, r));
}

Result moveFilePointer(uint16_t handle, SeekOrigin origin, int32_t offset) {
    Registers r = registers();
    r.al = origin;
    r.bx = handle;
    r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    r.dx = static_cast<uint16_t>(offset);
    return resultOf(dosCall(0x42, r));
}

Result receiveControlData(uint8_t drive, void* buffer, uint16_t count) {
    Registers r = registers();
    r.al = 0x04;
    r.bl = drive;
    r.cx = count;
    r.dx = offsetOf(buffer);
    return resultOf(dosCall(0x44, r));
}

Result allocateMemory(uint16_t paragraphs, uint16_t* largest) {
    Registers r = registers();
    r.bx = paragraphs;
    dosCall(0x48, r);
    if (r.carry() && largest) *largest = r.bx;
    return resultOf(r);
}

Result freeMemory(uint16_t segment) {
    Registers r = registers();
    r.es = segment;
    return resultOf(dosCall(0x49, r));
}

Result resizeMemory(uint16_t segment, uint16_t paragraphs, uint16_t* most) {
    Registers r = registers();
    r.es = segment;
    r.bx = paragraphs;
    dosCall(0x4A, r);
    if (r.carry() && most) *most = r.bx;
    return resultOf(r);
}

// A .COM's PSP is the segment it runs in; 62h would need DOS 3.
uint16_t getProgramSegment() { return real::programSegment(); }

void terminate(uint8_t returnCode) {
    // DOS gives 23h and 24h back from the PSP by itself, but not the BIOS's 1Bh.
    releaseBreakKey();
    releaseDiskErrors();
    Registers r = registers();
    if (versionOne()) {
        // 20h ends the program whose PSP is CS, as a .COM's is; there is no return code.
        call(0x20, r);
    } else {
        r.al = returnCode;
        dosCall(0x4C, r);
    }
    __builtin_unreachable();
}

void setEndRoutine(void (*routine)()) { endRoutine = routine; }

void real::runEndRoutine() {
    if (void (*routine)() = endRoutine) {
        endRoutine = nullptr;
        routine();
    }
}

void takeOverBreakKey() {
    if (breakTaken) return;
    savedBreak = getVector(0x23);
    savedBiosBreak = getVector(0x1B);
    breakPending = 0;
    setVector(0x23, ours(breakHandler));
    setVector(0x1B, ours(breakHandler));
    breakTaken = true;
}

void releaseBreakKey() {
    if (!breakTaken) return;
    setVector(0x23, savedBreak);
    setVector(0x1B, savedBiosBreak);
    breakTaken = false;
}

void takeOverDiskErrors() {
    if (diskErrorsTaken) return;
    savedDiskErrors = getVector(0x24);
    setVector(0x24, ours(criticalErrorHandler));
    diskErrorsTaken = true;
}

void releaseDiskErrors() {
    if (!diskErrorsTaken) return;
    setVector(0x24, savedDiskErrors);
    diskErrorsTaken = false;
}

// Memory of others through FS: the compiler's code takes DS, ES and SS
// to be the program's segment.
uint8_t peekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(uint32_t{offset}));
    return value;
}

void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(segment), "r"(uint32_t{offset}), "q"(value) : "memory");
}

uint16_t peekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "r"(uint32_t{offset}));
    return value;
}

void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)" : : "r"(segment), "r"(uint32_t{offset}), "r"(value) : "memory");
}

void copyToFar(uint16_t segment, uint16_t offset, const void* bytes, uint16_t count) {
    // A string move into ES, put back at once: the compiler's code takes ES
    // to be DS.
    uint32_t to = offset, n = count;
    const void* from = bytes;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+D"(to), "+S"(from), "+c"(n)
                 : "r"(segment)
                 : "memory");
}

void copyFramesToFar(uint16_t segment, uint16_t offset, const void* bytes, uint16_t count, int frames) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    for (int i = 0; i < frames; ++i, from += count) copyToFar(segment, offset, from, count);
}

// --- BIOS keyboard -----------------------------------------------------------

// A break our handler took comes first, as the key of code 3.
constexpr uint16_t breakKey = 0x2E03;

uint16_t real::nextKey() {
    if (breakPending) {
        breakPending = 0;
        return breakKey;
    }
    Registers r = registers();
    r.ah = 0x00;
    return call(0x16, r).ax;
}

bool peekKey(uint16_t* key) {
    if (breakPending) {
        *key = breakKey;
        return true;
    }
    Registers r = registers();
    r.ah = 0x01;
    call(0x16, r);
    if (r.zero()) return false;
    *key = r.ax;
    return true;
}

// --- BIOS video ----------------------------------------------------------------

uint8_t videoColumns() {
    Registers r = registers();
    r.ah = 0x0F;
    return call(0x10, r).ah;
}

uint8_t videoMode() {
    Registers r = registers();
    r.ah = 0x0F;
    return call(0x10, r).al;
}

void setCursorPosition(uint8_t row, uint8_t column) {
    Registers r = registers();
    r.ah = 0x02;
    r.dh = row;
    r.dl = column;
    call(0x10, r);
}

void getCursorPosition(uint8_t* row, uint8_t* column) {
    Registers r = registers();
    r.ah = 0x03;
    call(0x10, r);
    *row = r.dh;
    *column = r.dl;
}

void setCursorVisible(bool visible) {
    Registers r = registers();
    if (!visible && cursorShape == 0) {
        r.ah = 0x03;
        cursorShape = call(0x10, r).cx;
        if (cursorShape & 0x2000) cursorShape = 0x0607;  // hidden already: the usual shape
    }
    r.ah = 0x01;
    r.cx = visible ? (cursorShape ? cursorShape : 0x0607) : 0x2000;
    call(0x10, r);
}

void writeCharAndAttribute(char c, uint8_t attribute, uint16_t count) {
    Registers r = registers();
    r.ah = 0x09;
    r.al = static_cast<uint8_t>(c);
    r.bl = attribute;
    r.cx = count;
    call(0x10, r);
}

void writeString(const char* text, uint16_t count, uint8_t attribute, uint8_t row, uint8_t column, bool moveCursor) {
    Registers r = registers();
    r.ah = 0x13;
    r.al = moveCursor ? 1 : 0;
    r.bl = attribute;
    r.cx = count;
    r.dh = row;
    r.dl = column;
    r.bp = offsetOf(text);
    call(0x10, r);
}

void scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    Registers r = registers();
    r.ah = 0x06;
    r.al = lines;
    r.bh = attribute;
    r.ch = top;
    r.cl = left;
    r.dh = bottom;
    r.dl = right;
    call(0x10, r);
}

// --- BIOS system services ----------------------------------------------------

void waitMicroseconds(uint32_t microseconds) {
    Registers r = registers();
    r.ah = 0x86;
    r.cx = static_cast<uint16_t>(microseconds >> 16);
    r.dx = static_cast<uint16_t>(microseconds);
    call(0x15, r);
}

}  // namespace dos

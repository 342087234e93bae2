// KEYFEED KEYS SCREEN CODE INPUT COLUMNS PROGRAM [ARGUMENTS]: runs PROGRAM
// on a text screen of COLUMNS (80 or 40) columns, with
// its keyboard (interrupt 16h) answered from the file KEYS (BIOS key
// words, low byte first) and its standard input from the file INPUT ("-":
// the feeder's own), then writes the text screen to SCREEN (25 lines, as
// the host's headless run writes it) and to CODE three decimal numbers: the program's return code, the
// microseconds it ran for (by the timer), 1 when it left the break
// and disk-error vectors (1Bh, 23h, 24h) as it found them, else 0, and 1
// when it waited for a key after the script had run out, else 0. That
// wait gets the word FFFFh (key_feeder.S); a second one ends the program
// with return code 1. DOS's keyboard flush (int 21h 0Ch) finds no key
// waiting, so that a DOS that flushes through int 16h leaves the script
// alone.
//
// Test code of the 16-bit build: the services through intcall directly.
#include <cstdint>

#include "dos/cp437.h"
#include "dos/real/registers.h"

using dos::real::intcall;
using dos::real::Registers;

extern "C" {
void keyboardHandler();
void dosHandler();
uint32_t execProgram(const char* path, const void* parameters);
extern uint32_t oldKeyboard;
extern uint32_t oldDos;
extern uint32_t originalBreak;
extern uint16_t feedKeys[8192];
extern uint16_t feedCount;
extern uint8_t keysRanOut;
extern char __paragraphs[];
}

namespace {

Registers dos21(Registers r) {
    intcall(0x21, &r, &r);
    return r;
}

uint16_t offsetOf(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

[[noreturn]] void fail(const char* message) {
    Registers r = dos::real::registers();
    r.ah = 0x09;
    r.dx = offsetOf(message);
    dos21(r);
    r.ax = 0x4C02;
    dos21(r);
    __builtin_unreachable();
}

uint16_t openForReading(const char* name) {
    Registers r = dos::real::registers();
    r.ax = 0x3D00;
    r.dx = offsetOf(name);
    r = dos21(r);
    if (r.carry()) fail("KEYFEED: a file is missing\r\n$");
    return r.ax;
}

uint16_t duplicate(uint16_t handle) {
    Registers r = dos::real::registers();
    r.ah = 0x45;
    r.bx = handle;
    return dos21(r).ax;
}

void forceDuplicate(uint16_t handle, uint16_t onto) {
    Registers r = dos::real::registers();
    r.ah = 0x46;
    r.bx = handle;
    r.cx = onto;
    dos21(r);
}

void close(uint16_t handle) {
    Registers r = dos::real::registers();
    r.ah = 0x3E;
    r.bx = handle;
    dos21(r);
}

void loadKeys(const char* name) {
    uint16_t handle = openForReading(name);
    Registers r = dos::real::registers();
    r.ah = 0x3F;
    r.bx = handle;
    r.cx = sizeof feedKeys;
    r.dx = offsetOf(feedKeys);
    r = dos21(r);
    feedCount = r.carry() ? 0 : static_cast<uint16_t>(r.ax / 2);
    close(handle);
}

void writeFile(const char* name, const void* data, uint16_t count) {
    Registers r = dos::real::registers();
    r.ah = 0x3C;
    r.dx = offsetOf(name);
    r = dos21(r);
    if (r.carry()) fail("KEYFEED: cannot write a result\r\n$");
    uint16_t handle = r.ax;
    r = dos::real::registers();
    r.ah = 0x40;
    r.bx = handle;
    r.cx = count;
    r.dx = offsetOf(data);
    dos21(r);
    close(handle);
}

uint32_t getVector(uint8_t number) {
    Registers r = dos::real::registers();
    r.ah = 0x35;
    r.al = number;
    r = dos21(r);
    return static_cast<uint32_t>(r.es) << 16 | r.bx;
}

void setVector(uint8_t number, uint32_t vector) {
    Registers r = dos::real::registers();
    r.ah = 0x25;
    r.al = number;
    r.ds = static_cast<uint16_t>(vector >> 16);
    r.dx = static_cast<uint16_t>(vector);
    dos21(r);
}

uint8_t farByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(uint32_t{offset}));
    return value;
}

// The time since midnight in the timer's own counts (1,193,182 a second):
// the BIOS clock's ticks, each 65,536 counts, and the count within the
// tick from channel 0 of the timer, which counts down. Read the ticks
// again if one came between, so that the two belong together.
uint32_t biosTicks() {
    Registers r = dos::real::registers();
    r.ah = 0x00;
    intcall(0x1A, &r, &r);
    return static_cast<uint32_t>(r.cx) << 16 | r.dx;
}

void outputByte(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

uint8_t inputByte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

// Channel 0's count, latched so that its two bytes belong together.
uint16_t timerCount() {
    outputByte(0x43, 0x00);
    uint8_t low = inputByte(0x40);
    return static_cast<uint16_t>(inputByte(0x40) << 8 | low);
}

uint64_t timerNow() {
    for (;;) {
        uint32_t ticks = biosTicks();
        uint16_t count = timerCount();
        if (biosTicks() == ticks) return uint64_t{ticks} << 16 | static_cast<uint16_t>(0xFFFF - count);
    }
}

int decimal(uint32_t value, char* text) {
    char reversed[10];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; ++i) text[i] = reversed[n - 1 - i];
    return n;
}

void setVideoMode(uint8_t mode) {
    Registers r = dos::real::registers();
    r.ax = mode;
    intcall(0x10, &r, &r);
}

constexpr int rows = 25;
char screen[rows * (80 * 3 + 1)];

// The text screen as the host's headless run writes it: each cell's code
// page 437 glyph in UTF-8, trailing blanks left out, a line feed a row.
// The columns come from the BIOS.
uint16_t readScreen() {
    int columns = farByte(0x40, 0x4A);
    if (columns != 40) columns = 80;
    uint16_t n = 0;
    for (int row = 0; row < rows; ++row) {
        uint8_t cells[80];
        int end = 0;
        for (int column = 0; column < columns; ++column) {
            cells[column] = farByte(0xB800, static_cast<uint16_t>((row * columns + column) * 2));
            if (dos::cp437Glyphs[cells[column]] != ' ') end = column + 1;
        }
        for (int column = 0; column < end; ++column)
            n += static_cast<uint16_t>(dos::cp437Utf8(cells[column], screen + n));
        screen[n++] = '\n';
    }
    return n;
}

#pragma pack(push, 1)
struct ExecParameters {
    uint16_t environment;  // 0: the feeder's
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
};
#pragma pack(pop)

char tail[128];
uint8_t emptyFcb[37];
ExecParameters parameters;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) fail("usage: KEYFEED KEYS SCREEN CODE INPUT COLUMNS PROGRAM [ARGUMENTS]\r\n$");
    bool narrow = argv[5][0] == '4' && argv[5][1] == '0';
    loadKeys(argv[1]);
    bool ownInput = argv[4][0] == '-' && argv[4][1] == 0;
    uint16_t input = ownInput ? 0 : openForReading(argv[4]);

    // The command tail: " ARGUMENTS" and a carriage return.
    int length = 0;
    for (int i = 7; i < argc; ++i) {
        tail[1 + length++] = ' ';
        for (const char* c = argv[i]; *c && length < 125; ++c) tail[1 + length++] = *c;
    }
    tail[0] = static_cast<char>(length);
    tail[1 + length] = '\r';
    uint16_t segment = dos::real::programSegment();
    parameters = {0, offsetOf(tail), segment, offsetOf(emptyFcb), segment, offsetOf(emptyFcb), segment};

    // Only what the feeder needs stays its own; the program gets the rest.
    Registers r = dos::real::registers();
    r.ah = 0x4A;
    r.bx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__paragraphs));
    if (dos21(r).carry()) fail("KEYFEED: cannot shrink\r\n$");

    uint32_t biosBreak = getVector(0x1B), dosBreak = getVector(0x23), diskErrors = getVector(0x24);
    oldKeyboard = getVector(0x16);
    originalBreak = biosBreak;
    setVector(0x16, static_cast<uint32_t>(segment) << 16 | offsetOf(reinterpret_cast<const void*>(keyboardHandler)));
    oldDos = getVector(0x21);
    setVector(0x21, static_cast<uint32_t>(segment) << 16 | offsetOf(reinterpret_cast<const void*>(dosHandler)));
    uint16_t saved = 0;
    if (!ownInput) {
        saved = duplicate(0);
        forceDuplicate(input, 0);
        close(input);
    }
    uint64_t start = timerNow();
    if (narrow) setVideoMode(0x01);  // 40 x 25 in colour
    uint32_t exec = execProgram(argv[6], &parameters);
    uint64_t end = timerNow();
    bool vectorsKept = getVector(0x1B) == biosBreak && getVector(0x23) == dosBreak && getVector(0x24) == diskErrors;
    if (!ownInput) {
        forceDuplicate(saved, 0);
        close(saved);
    }
    setVector(0x21, oldDos);
    setVector(0x16, oldKeyboard);
    // A program ended from the handler leaves its own break vector behind.
    setVector(0x1B, biosBreak);
    if (exec & 0x10000) fail("KEYFEED: the program did not start\r\n$");

    r = dos::real::registers();
    r.ah = 0x4D;
    uint8_t code = dos21(r).al;
    writeFile(argv[2], screen, readScreen());
    if (narrow) setVideoMode(0x03);  // 80 x 25 again for the next program
    char text[32];
    int n = decimal(code, text);
    text[n++] = ' ';
    // In microseconds; a run past midnight is not measured.
    n += decimal(static_cast<uint32_t>((end - start) * 838 / 1000), text + n);
    text[n++] = ' ';
    text[n++] = vectorsKept ? '1' : '0';
    text[n++] = ' ';
    text[n++] = keysRanOut ? '1' : '0';
    writeFile(argv[3], text, static_cast<uint16_t>(n));
    return 0;
}

// CHAINCHK [program [words]]: runs the program (when given) with the
// words as its command tail, then walks DOS's chain of memory control
// blocks from the first one (the word before the list of lists, function
// 52h) and looks at the blocks RAMIXTSR recorded in RAMIX.TXT, for the
// remover's tests in DOSBox. The program runs as CHAINCHK's child so that
// no program is loaded between its end and the walk, which would take the
// memory it freed. Standard input and output are the program's; the report
// goes to CHAIN.TXT, in the current directory like RAMIX.TXT, one line
// each:
//
//   RETURN n                 the program's return code, in decimal
//   RUN FAILED n             it could not be run: the error code
//   BLOCK mmmm t oooo ssss   every block of the chain in order: its
//                            control block's segment, type (M or Z),
//                            owner and size in paragraphs
//   CHAIN INTACT TOP tttt    every block M but the last, Z, each one's
//                            control block right behind the one before
//                            (segment + size + 1); tttt follows the last
//   CHAIN BROKEN AT mmmm     the walk met something else at mmmm
//   NAME ssss FREE           for each line NAME ssss of RAMIX.TXT: the
//   NAME ssss OWNED oooo     block that holds segment ssss is free (owner
//   NAME ssss NONE           0) or owned, or no block holds it
//   BYTES xx xx ... xx       the bytes 11 to 35 of the control block
//                            (RAMIX.TXT's CONTROL segment)
//
// Segments, owners and sizes are four hex digits, bytes two. The return
// code is the program's, 255 when it could not be run; without a program
// 0, or 1 when CHAIN.TXT cannot be written.
#include "dos/dos.h"
#include "dos/real/registers.h"
#include "testsupport/dos/text_line.h"

extern "C" char __paragraphs[];  // com.ld: the program's image, data and stack

namespace {

using dos::real::intcall;
using dos::real::Registers;

testprograms::TextLine line;
uint16_t report;  // CHAIN.TXT's handle

void endLine() { line.write(report); }

// --- the program --------------------------------------------------------------

#pragma pack(push, 1)
struct ExecBlock {
    uint16_t environment;                // 0: a copy of ours
    uint16_t tail[2], fcb1[2], fcb2[2];  // offset, segment
};
#pragma pack(pop)

char tail[128];  // its length, the words, a carriage return
ExecBlock exec;

// Runs the program with the words as its tail (each after a blank, as
// the command line has them); its return code, or -1 with the error in
// `error`.
int runProgram(const char* program, char* const* words, int count, uint16_t* error) {
    int length = 0;
    auto put = [&length](char c) {
        if (length < 126) tail[1 + length++] = c;
    };
    for (int i = 0; i < count; ++i) {
        put(' ');
        for (const char* w = words[i]; *w; ++w) put(*w);
    }
    tail[0] = static_cast<char>(length);
    tail[1 + length] = '\r';
    uint16_t self = dos::real::programSegment();
    exec = {0, {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail)), self}, {0x5C, self}, {0x6C, self}};
    // A .COM holds all the memory there is; the child needs some of it.
    dos::resizeMemory(self, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__paragraphs)));
    Registers r = dos::real::registers();
    r.ax = 0x4B00;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(program));
    r.bx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&exec));
    intcall(0x21, &r, &r);
    if (r.carry()) {
        *error = r.ax;
        return -1;
    }
    r = dos::real::registers();
    r.ah = 0x4D;
    intcall(0x21, &r, &r);
    return r.al;
}

// --- the chain ------------------------------------------------------------------

struct Block {
    uint16_t segment;  // of its control block
    uint8_t type;
    uint16_t owner, size;
};

constexpr int maxBlocks = 512;
Block chain[maxBlocks];
int blocks;

uint16_t firstBlock() {
    Registers r = dos::real::registers();
    r.ah = 0x52;
    intcall(0x21, &r, &r);
    return dos::peekWord(r.es, static_cast<uint16_t>(r.bx - 2));
}

void walkChain() {
    uint16_t segment = firstBlock();
    for (;;) {
        Block b{segment, dos::peekByte(segment, 0), dos::peekWord(segment, 1), dos::peekWord(segment, 3)};
        if (b.type != 'M' && b.type != 'Z') break;
        chain[blocks++] = b;
        line.add("BLOCK ");
        line.addHex(b.segment, 4);
        line.add(' ');
        line.add(static_cast<char>(b.type));
        line.add(' ');
        line.addHex(b.owner, 4);
        line.add(' ');
        line.addHex(b.size, 4);
        endLine();
        uint32_t next = uint32_t{segment} + b.size + 1;
        if (b.type == 'Z') {
            line.add("CHAIN INTACT TOP ");
            line.addHex(next, 4);
            endLine();
            return;
        }
        if (next > 0xFFFF || blocks == maxBlocks) break;
        segment = static_cast<uint16_t>(next);
    }
    line.add("CHAIN BROKEN AT ");
    line.addHex(segment, 4);
    endLine();
}

// --- RAMIX.TXT's blocks ---------------------------------------------------------

void reportBlock(const char* name, int nameLength, uint16_t segment) {
    for (int i = 0; i < nameLength; ++i) line.add(name[i]);
    line.add(' ');
    line.addHex(segment, 4);
    const Block* holder = nullptr;
    for (int i = 0; i < blocks; ++i)
        if (segment > chain[i].segment && segment <= chain[i].segment + chain[i].size) holder = &chain[i];
    if (!holder) {
        line.add(" NONE");
    } else if (holder->owner == 0) {
        line.add(" FREE");
    } else {
        line.add(" OWNED ");
        line.addHex(holder->owner, 4);
    }
    endLine();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isName(const char* text, int length, const char* name) {
    for (int i = 0; i < length; ++i)
        if (name[i] != text[i]) return false;
    return name[length] == 0;
}

char held[256];

void reportHeldBlocks() {
    dos::Result file = dos::openFile("RAMIX.TXT", dos::openRead);
    if (file.carry) return;
    dos::Result got = dos::readFile(file.value, held, sizeof held - 1);
    dos::closeFile(file.value);
    if (got.carry) return;
    // Lines of a name, a blank and four hex digits.
    uint16_t control = 0;
    for (int at = 0; at < got.value;) {
        int name = at;
        while (at < got.value && held[at] != ' ') ++at;
        int nameLength = at - name;
        uint16_t segment = 0;
        for (int k = 1; k <= 4 && at + k < got.value && hexDigit(held[at + k]) >= 0; ++k)
            segment = static_cast<uint16_t>(segment << 4 | hexDigit(held[at + k]));
        reportBlock(held + name, nameLength, segment);
        if (isName(held + name, nameLength, "CONTROL")) control = segment;
        while (at < got.value && held[at] != '\n') ++at;
        ++at;
    }
    line.add("BYTES");
    for (uint16_t offset = 11; offset <= 35; ++offset) {
        line.add(' ');
        line.addHex(control ? dos::peekByte(control, offset) : 0, 2);
    }
    endLine();
}

}  // namespace

int main(int count, char** words) {
    int code = 0;
    uint16_t error = 0;
    if (count > 1) code = runProgram(words[1], words + 2, count - 2, &error);
    dos::Result file = dos::createFile("CHAIN.TXT", 0);
    if (file.carry) return 1;
    report = file.value;
    if (count > 1) {
        line.add(code < 0 ? "RUN FAILED " : "RETURN ");
        line.addNumber(code < 0 ? error : static_cast<uint16_t>(code));
        endLine();
    }
    walkChain();
    reportHeldBlocks();
    dos::closeFile(report);
    return code < 0 ? 255 : code;
}

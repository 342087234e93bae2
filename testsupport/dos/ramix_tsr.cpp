// RAMIXTSR: a resident stand-in for the ramix RAM-disk driver, for testing
// the remover in DOSBox, whose DOS answers no control reads. It takes its
// memory blocks from DOS, lays out the control block the remover looks
// for, hooks int 21h to answer control reads for its drive
// (ramix_handler.S), writes what it holds to RAMIX.TXT in the current
// directory and stays resident.
//
//   RAMIXTSR d: [FLAGS=hh] [LEAD=n] [SIZE=hhhh] [STUB] [EMPTY] [FAILREAD]
//               [SIGN=sssssss]
//   RAMIXTSR -
//
// Every start first retires the stand-ins resident before it: they stay
// in memory and in the chain of int 21h, but serve no drive any more, so
// that a batch of cases in one DOSBox start can load one each ("-" only
// retires them).
//
//   d:        the drive it serves
//   FLAGS=hh  the flags byte (35), hex; 05 unless given
//   LEAD=n    leadParagraphs (21), 0 to 255 (128 to 255 lie below the
//             block) or -128 to -1; 1 unless given
//   SIZE=hhhh the disk's paragraphs, hex; 100 unless given
//   STUB      an old resident stub's block, recorded in stubSegment (23)
//   EMPTY     no disk memory: diskSegment (19) is 0
//   FAILREAD  a control read after releaseMark became 255 fails
//   SIGN=...  the 7 signature bytes (11) in place of RMIX1.0
//   RECORDLEAD=n  leadParagraphs as recorded (21), where it is not the
//             lead the disk lies at: the remover releases a wrong segment
//   STRAYSTUB stubSegment (23) a segment that starts no block: the
//             control block's plus 1
//
// RAMIX.TXT, one line each, segments in four hex digits (0000: none):
//   RESIDENT ssss   its own block (its PSP), which holds the handler
//   CONTROL ssss    the control block's block
//   DISK ssss       the disk's memory block, as the remover releases it
//   STUB ssss       the stub's block
//
// Bytes 25 and 26 of the control block are the driver's own record of the
// reads it saw (ramix_handler.S).
//
// Return codes: 0 resident; 1 a usage error; 2 no memory or no file.
#include "dos/dos.h"
#include "dos/real/registers.h"
#include "testsupport/dos/text_line.h"

extern "C" {
// ramix_handler.S
void ramixInt21();
extern uint16_t ramixOldInt21[2];  // offset, segment
extern uint16_t ramixControlSegment;
extern uint8_t ramixDrive;  // 1 is A
extern uint8_t ramixFailLaterReads;
// com.ld: the program's image, data and stack, from its PSP on
extern char __paragraphs[];
}

namespace {

using dos::real::intcall;
using dos::real::Registers;

// A drive number no control read names (BL holds 1 to 26).
constexpr uint8_t noDrive = 0xFF;

struct Options {
    uint8_t drive = 0;
    uint8_t flags = 0x05;
    uint8_t leadParagraphs = 1;
    uint16_t diskParagraphs = 0x100;
    bool stub = false;
    bool empty = false;
    bool failLaterReads = false;
    char signature[7] = {'R', 'M', 'I', 'X', '1', '.', '0'};
    bool recordedLead = false;  // a lead recorded that is not the one the disk lies at
    uint8_t leadRecorded = 0;
    bool strayStub = false;  // a stub segment that starts no block
};

const char usage[] =
    "RAMIXTSR d: [FLAGS=hh] [LEAD=n] [SIZE=hhhh] [STUB] [EMPTY] [FAILREAD] [SIGN=sssssss] [RECORDLEAD=n] "
    "[STRAYSTUB] | RAMIXTSR -\r\n$";
const char noMemory[] = "RAMIXTSR: not enough memory\r\n$";
const char noFile[] = "RAMIXTSR: cannot write RAMIX.TXT\r\n$";

uint8_t upper(char c) { return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c); }

// The rest of `word` after `prefix` (compared without case), or null.
const char* after(const char* word, const char* prefix) {
    while (*prefix)
        if (upper(*word++) != upper(*prefix++)) return nullptr;
    return word;
}

bool isWord(const char* word, const char* name) {
    const char* rest = after(word, name);
    return rest && *rest == 0;
}

bool parseHex(const char* text, uint16_t* value) {
    uint32_t v = 0;
    if (!*text) return false;
    for (; *text; ++text) {
        uint8_t c = upper(*text);
        if (c >= '0' && c <= '9')
            v = v * 16 + (c - '0');
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + (c - 'A' + 10);
        else
            return false;
        if (v > 0xFFFF) return false;
    }
    *value = static_cast<uint16_t>(v);
    return true;
}

bool parseLead(const char* text, uint8_t* value) {
    bool negative = *text == '-';
    if (negative) ++text;
    if (!*text) return false;
    int v = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
        v = v * 10 + (*text - '0');
        if (v > 255) return false;
    }
    if (negative && v > 128) return false;
    *value = static_cast<uint8_t>(negative ? 256 - v : v);
    return true;
}

// The stand-ins before this one, each hooked into int 21h ahead of the
// one before it: the same image at another segment, so that their handler
// and data stand at our offsets. Each is made to serve no drive.
void retireOthers() {
    Registers r = dos::real::registers();
    r.ax = 0x3521;
    intcall(0x21, &r, &r);
    uint16_t segment = r.es, offset = r.bx;
    const auto handler = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&ramixInt21));
    const auto* code = reinterpret_cast<const uint8_t*>(&ramixInt21);
    auto ours = [](const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); };
    for (int hops = 0; hops < 256 && offset == handler && segment != dos::real::programSegment(); ++hops) {
        for (uint16_t i = 0; i < 16; ++i)
            if (dos::peekByte(segment, static_cast<uint16_t>(handler + i)) != code[i]) return;
        dos::pokeByte(segment, ours(&ramixDrive), noDrive);
        offset = dos::peekWord(segment, ours(&ramixOldInt21[0]));
        segment = dos::peekWord(segment, ours(&ramixOldInt21[1]));
    }
}

bool parse(int count, char** words, Options* o) {
    if (count < 2 || !words[1][0] || (words[1][1] != 0 && (words[1][1] != ':' || words[1][2] != 0))) return false;
    o->drive = static_cast<uint8_t>(upper(words[1][0]) - 'A' + 1);
    for (int i = 2; i < count; ++i) {
        const char* w = words[i];
        const char* rest;
        uint16_t hex;
        if ((rest = after(w, "FLAGS=")) && parseHex(rest, &hex) && hex <= 0xFF) {
            o->flags = static_cast<uint8_t>(hex);
        } else if ((rest = after(w, "LEAD="))) {
            if (!parseLead(rest, &o->leadParagraphs)) return false;
        } else if ((rest = after(w, "SIZE=")) && parseHex(rest, &hex) && hex > 0) {
            o->diskParagraphs = hex;
        } else if ((rest = after(w, "SIGN="))) {
            for (int k = 0; k < 7; ++k) {
                if (!rest[k]) return false;
                o->signature[k] = rest[k];
            }
            if (rest[7]) return false;
        } else if (isWord(w, "STUB")) {
            o->stub = true;
        } else if (isWord(w, "EMPTY")) {
            o->empty = true;
        } else if (isWord(w, "FAILREAD")) {
            o->failLaterReads = true;
        } else if ((rest = after(w, "RECORDLEAD="))) {
            if (!parseLead(rest, &o->leadRecorded)) return false;
            o->recordedLead = true;
        } else if (isWord(w, "STRAYSTUB")) {
            o->strayStub = true;
        } else {
            return false;
        }
    }
    return true;
}

bool take(uint16_t paragraphs, uint16_t* segment) {
    dos::Result r = dos::allocateMemory(paragraphs);
    *segment = r.value;
    return !r.carry;
}

constexpr uint16_t controlParagraphs = 3;  // the 36 bytes the remover knows of, and room
constexpr uint16_t stubParagraphs = 0x10;

struct Held {
    uint16_t resident, control, disk, diskSegment, stub;
};

// A device header (no next driver, a block device that takes control
// reads, one unit), the signature in its name field, then the fields the
// remover reads and writes.
void layOutControlBlock(const Options& o, const Held& h) {
    for (uint16_t i = 0; i < controlParagraphs * 16; ++i) dos::pokeByte(h.control, i, 0);
    dos::pokeWord(h.control, 0, 0xFFFF);
    dos::pokeWord(h.control, 2, 0xFFFF);
    dos::pokeWord(h.control, 4, 0x4000);
    dos::pokeByte(h.control, 10, 1);
    for (uint16_t i = 0; i < 7; ++i)
        dos::pokeByte(h.control, static_cast<uint16_t>(11 + i), static_cast<uint8_t>(o.signature[i]));
    dos::pokeWord(h.control, 19, h.diskSegment);
    dos::pokeByte(h.control, 21, o.recordedLead ? o.leadRecorded : o.leadParagraphs);
    // A segment inside the control block's own block starts none.
    dos::pokeWord(h.control, 23, o.strayStub ? static_cast<uint16_t>(h.control + 1) : h.stub);
    dos::pokeByte(h.control, 35, o.flags);
}

void hookInt21() {
    Registers r = dos::real::registers();
    r.ax = 0x3521;
    intcall(0x21, &r, &r);
    ramixOldInt21[0] = r.bx;
    ramixOldInt21[1] = r.es;
    r = dos::real::registers();
    r.ax = 0x2521;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&ramixInt21));
    intcall(0x21, &r, &r);
}

bool writeHeld(const Held& h) {
    dos::Result file = dos::createFile("RAMIX.TXT", 0);
    if (file.carry) return false;
    testprograms::TextLine line;
    const char* names[] = {"RESIDENT ", "CONTROL ", "DISK ", "STUB "};
    const uint16_t segments[] = {h.resident, h.control, h.disk, h.stub};
    for (int i = 0; i < 4; ++i) {
        line.add(names[i]);
        line.addHex(segments[i], 4);
        line.write(file.value);
    }
    return !dos::closeFile(file.value).carry;
}

// What it took goes back to DOS with the end of the program.
int refuse(const char* message) {
    dos::printString(message);
    return 2;
}

[[noreturn]] void stayResident(uint16_t paragraphs) {
    Registers r = dos::real::registers();
    r.ax = 0x3100;
    r.dx = paragraphs;
    intcall(0x21, &r, &r);
    __builtin_unreachable();
}

}  // namespace

int main(int count, char** words) {
    retireOthers();
    if (count == 2 && words[1][0] == '-' && words[1][1] == 0) return 0;
    Options o;
    if (!parse(count, words, &o)) {
        dos::printString(usage);
        return 1;
    }
    auto kept = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__paragraphs));
    Held h{};
    h.resident = dos::real::programSegment();
    if (dos::resizeMemory(h.resident, kept).carry) return refuse(noMemory);
    if (o.stub) {
        if (!take(stubParagraphs, &h.stub)) return refuse(noMemory);
        dos::pokeWord(static_cast<uint16_t>(h.stub - 1), 1, h.stub);  // a resident program owns its own block
    }
    if (!take(controlParagraphs, &h.control)) return refuse(noMemory);
    if (!o.empty) {
        // The block holds the disk from leadParagraphs on; a negative lead
        // puts the disk's segment below it.
        auto lead = static_cast<int8_t>(o.leadParagraphs);
        auto ahead = static_cast<uint16_t>(lead > 0 ? lead : 0);
        if (!take(static_cast<uint16_t>(o.diskParagraphs + ahead), &h.disk)) return refuse(noMemory);
        h.diskSegment = static_cast<uint16_t>(h.disk + lead);
    }
    layOutControlBlock(o, h);
    if (!writeHeld(h)) return refuse(noFile);
    ramixControlSegment = h.control;
    ramixDrive = o.drive;
    ramixFailLaterReads = o.failLaterReads;
    hookInt21();
    stayResident(kept);
}

// NUMPROBE FILE: the checksum number's reading and the number text, as the
// 16-bit build computes them, for a table of cases that a host test
// computes too. FILE holds records of a kind byte, a length byte and that
// many bytes: 'R' a checksum text, read as a number; 'N' eight bytes, a
// number low byte first, written as a number text. Standard output gets a
// line for each: the single-precision bits in eight hexadecimal digits,
// or the number text.
#include "dos/dos.h"
#include "hexconv/checksum_number.h"
#include "hexconv/text_console.h"

namespace {

// Room for a piece of the file and a whole record after it.
uint8_t table[4096 + 257];
char line[40];

void writeLine(int length) {
    line[length++] = '\r';
    line[length++] = '\n';
    dos::writeFile(1, line, static_cast<uint16_t>(length));
}

}  // namespace

int main(int argumentCount, char** words) {
    if (argumentCount < 2) return 2;
    dos::Result file = dos::openFile(words[1], dos::openRead);
    if (file.carry) return 2;
    int at = 0, held = 0;
    for (bool end = false; !end || at < held;) {
        if (!end && held - at < 257) {
            held -= at;
            __builtin_memmove(table, table + at, static_cast<unsigned>(held));
            at = 0;
            dos::Result got = dos::readFile(file.value, table + held, 4096);
            if (got.carry) return 2;
            end = got.value == 0;
            held += got.value;
            continue;
        }
        if (held - at < 2 || held - at < 2 + table[at + 1]) return 3;  // a record cut short
        uint8_t kind = table[at], length = table[at + 1];
        const uint8_t* data = table + at + 2;
        at += 2 + length;
        if (kind == 'R') {
            uint32_t bits = hexconv::readChecksumNumber(reinterpret_cast<const char*>(data), length);
            for (int i = 0; i < 8; ++i) line[i] = "0123456789ABCDEF"[bits >> (28 - 4 * i) & 15];
            writeLine(8);
        } else {
            int64_t value;
            __builtin_memcpy(&value, data, 8);
            writeLine(hexconv::numberText(value, line));
        }
    }
    dos::closeFile(file.value);
    return 0;
}

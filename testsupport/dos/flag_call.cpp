// FLAGCALL: calls its own int 60h handler (flag_call.S) through intcall and
// writes one line to standard output, for intcall's test in DOSBox:
//
//   IN xxxx OUT yyyy NOW zzzz
//
// the flags the handler came in with, the flags of the record intcall gave
// back, and the flags once intcall returned, four hex digits each.
#include <cstdint>

#include "dos/dos.h"
#include "dos/real/registers.h"
#include "testsupport/dos/text_line.h"

extern "C" void flagHandler();
extern "C" uint16_t flagsSeen;

namespace {

using dos::real::intcall;
using dos::real::Registers;

uint16_t offsetOf(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

int main(int, char**) {
    Registers r = dos::real::registers();
    r.ax = 0x3560;  // the vector before ours, given back at the end
    intcall(0x21, &r, &r);
    const uint16_t oldOffset = r.bx, oldSegment = r.es;
    r = dos::real::registers();
    r.ax = 0x2560;
    r.dx = offsetOf(reinterpret_cast<const void*>(&flagHandler));
    intcall(0x21, &r, &r);

    Registers call = dos::real::registers();
    intcall(0x60, &call, &call);
    uint16_t now;
    asm volatile("pushfw\n\tpopw %0" : "=r"(now));

    r = dos::real::registers();
    r.ax = 0x2560;
    r.ds = oldSegment;
    r.dx = oldOffset;
    intcall(0x21, &r, &r);

    testprograms::TextLine line;
    line.add("IN ");
    line.addHex(flagsSeen, 4);
    line.add(" OUT ");
    line.addHex(call.flags, 4);
    line.add(" NOW ");
    line.addHex(now, 4);
    line.write(testprograms::standardOutput);
    return 0;
}

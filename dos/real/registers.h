// The processor's registers as an interrupt call takes and gives them, in
// 32-, 16- and 8-bit views, and the one primitive that makes the call.
#pragma once

#include <cstdint>

namespace dos::real {

struct Registers {
    union {
        uint32_t eax;
        uint16_t ax;
        struct {
            uint8_t al, ah;
        };
    };
    union {
        uint32_t ebx;
        uint16_t bx;
        struct {
            uint8_t bl, bh;
        };
    };
    union {
        uint32_t ecx;
        uint16_t cx;
        struct {
            uint8_t cl, ch;
        };
    };
    union {
        uint32_t edx;
        uint16_t dx;
        struct {
            uint8_t dl, dh;
        };
    };
    union {
        uint32_t esi;
        uint16_t si;
    };
    union {
        uint32_t edi;
        uint16_t di;
    };
    union {
        uint32_t ebp;
        uint16_t bp;
    };
    uint16_t ds;
    uint16_t es;
    uint16_t flags;

    bool carry() const { return flags & 0x0001; }
    bool zero() const { return flags & 0x0040; }
};
static_assert(__builtin_offsetof(Registers, esi) == 16 && __builtin_offsetof(Registers, ds) == 28 &&
                  __builtin_offsetof(Registers, flags) == 32,
              "intcall.S knows this layout");

// Raises interrupt `vector` with the registers and flags of `in`; `out`
// gets them as the handler left them, flags included (the direction flag
// is cleared after). `in` and `out` may be the same.
extern "C" void intcall(uint8_t vector, const Registers* in, Registers* out);

// The program's own segment (CS, DS, ES and SS are all one in a .COM).
inline uint16_t programSegment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// The flags a call starts from: interrupts enabled, and the carry set, so
// that a call whose handler says nothing of how it went (a function an
// older system does not know) reads as failed.
constexpr uint16_t callFlags = 0x0200 | 0x0002 | 0x0001;

// Registers all zero but DS and ES, which hold the program's segment, and
// the flags, callFlags.
inline Registers registers() {
    Registers r{};
    r.ds = r.es = programSegment();
    r.flags = callFlags;
    return r;
}

}  // namespace dos::real

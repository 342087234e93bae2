// Conventional memory: 640 KiB and the chain of memory control blocks that
// DOS keeps in it. Each block starts with a 16-byte header one paragraph
// below its segment: byte 0 'M' (more follow) or 'Z' (the last), word 1 the
// owner (the segment of the owning program, 0 free), word 3 the size in
// paragraphs, the header not counted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dos/dos.h"
#include "dos/host/zeroed_pages.h"

namespace dos::host {

struct MemoryBlock {
    uint16_t segment;     // the block's first paragraph; its header is one below
    uint16_t owner;       // 0: free
    uint16_t paragraphs;  // the header not counted
    bool last;            // 'Z'
    bool operator==(const MemoryBlock&) const = default;
};

// A memory service as a program called it, and its outcome.
struct MemoryCall {
    uint8_t function;     // 0x48 allocate, 0x49 free, 0x4A resize
    uint16_t segment;     // 49h, 4Ah
    uint16_t paragraphs;  // 48h, 4Ah
    Result result;
};

// A write into memory by segment and offset, as a program made it.
struct MemoryWrite {
    uint32_t address;  // linear
    uint8_t width;     // 1 or 2
    uint16_t value;
};

struct MemoryArena {
    static constexpr uint32_t size = 640 * 1024;
    static constexpr uint16_t endSegment = 0xA000;   // first paragraph above memory
    static constexpr uint16_t firstHeader = 0x0100;  // below it: vectors, BIOS data, the kernel
    static constexpr uint16_t systemOwner = 0x0008;  // what DOS writes as the owner of its own blocks
    static constexpr uint16_t systemParagraphs = 0x00FF;

    // The machine's start state: the system's block, then the running
    // program's load block owning the rest.
    MemoryArena();

    std::vector<uint8_t, ZeroedPages<uint8_t>> memory = std::vector<uint8_t, ZeroedPages<uint8_t>>(size);
    uint16_t program = 0;  // the running program's segment (its PSP), owner of what it allocates

    // The services' work. Free blocks are merged with the free blocks after
    // them when an allocation or a resize walks over them, as DOS does;
    // freeing only marks a block free.
    // Failing for want of memory (8), allocate gives the largest free block's
    // size and resize the most the block could have.
    Result allocate(uint16_t paragraphs, uint16_t owner, uint16_t* largestFree = nullptr);  // first fit
    Result free(uint16_t segment);  // 9 unless it starts an allocated block
    Result resize(uint16_t segment, uint16_t paragraphs, uint16_t* most = nullptr);  // in place

    // Loading a program gives it the largest free block; its end frees what it owns.
    uint16_t loadProgram();
    void endProgram();

    // The chain in order; it stops before a header that is not 'M' or 'Z'.
    std::vector<MemoryBlock> blocks() const;
    bool intact() const;                                       // every header sound, and the last one ends memory
    std::optional<MemoryBlock> block(uint16_t segment) const;  // none unless a block starts there

    uint8_t peekByte(uint16_t segment, uint16_t offset) const;
    void pokeByte(uint16_t segment, uint16_t offset, uint8_t value);
    uint16_t peekWord(uint16_t segment, uint16_t offset) const;
    void pokeWord(uint16_t segment, uint16_t offset, uint16_t value);

    // What the programs did through dos.h, in order.
    std::vector<MemoryCall> calls;
    std::vector<MemoryWrite> writes;
    std::vector<uint16_t> freed() const;  // segments that 49h released

private:
    uint8_t signature(uint16_t header) const;
    uint16_t word(uint16_t header, int offset) const;
    void setHeader(uint16_t header, char signature, uint16_t owner, uint16_t paragraphs);
    bool walk(std::vector<uint16_t>* headers) const;  // false when the chain is broken
    void merge(uint16_t header);
};

}  // namespace dos::host

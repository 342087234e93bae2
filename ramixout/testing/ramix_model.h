// A model of the resident ramix driver, for the remover's tests: its
// memory blocks come from the machine's arena, its control block lies at
// offset 0 of its resident block, it answers control reads for its drive
// with that block's segment, and its disk's root is a memory volume on the
// drive. It records what it saw.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dos/host/machine.h"

namespace ramixmodel {

struct RamixSetup {
    int drive = 3;  // D
    uint16_t residentParagraphs = 0x20;
    uint16_t diskParagraphs = 0x100;
    // Paragraphs from the start of the disk's block to its segment; 128 to
    // 255 count as -128 to -1 (the segment lies below the block).
    uint8_t leadParagraphs = 1;
    // The disk's segment; 0: wherever the arena puts the disk's block. Memory
    // between the resident block and the disk's is left free.
    uint16_t diskSegment = 0;
    bool stub = false;  // an old resident stub's block, recorded in the control block
    uint8_t flags = 0x05;
};

// How the driver answers one control read.
struct ReadAnswer {
    bool fails = false;
    int reportedCount = -1;  // -1: the count it delivered
};

class RamixModel : public dos::host::BlockDriver {
public:
    static constexpr int blockSize = 36;

    // Installs the driver as a resident program loaded before the running
    // one: the running program's load block is given up, the driver's
    // blocks are allocated, and the program is loaded again into the rest.
    static std::shared_ptr<RamixModel> install(dos::host::Machine& m, const RamixSetup& setup = {});

    bool takesControlReads() const override { return true; }
    dos::host::ControlReply receiveControlData(uint8_t* buffer, uint16_t count) override;

    // The control block's bytes as they are now.
    std::vector<uint8_t> block() const;

    ReadAnswer firstRead;
    ReadAnswer laterReads;

    uint16_t residentSegment = 0;  // also the control block's segment and the owner of its blocks
    uint16_t diskBlock = 0;        // the disk's memory block
    uint16_t diskSegment = 0;      // as the control block records it
    uint16_t stubSegment = 0;
    std::shared_ptr<dos::host::MemoryVolume> root;

    int reads = 0;
    std::vector<std::vector<uint8_t>> blockAtRead;  // the control block at each read
    bool told = false;                              // a read came after the block was marked released and empty

private:
    dos::host::Machine* machine_ = nullptr;
};

}  // namespace ramixmodel

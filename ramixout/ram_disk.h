// The ramix driver's control block and the removal of its RAM disk.
#pragma once

#include <cstdint>

#include "ramixout/remover_options.h"

namespace ramixout {

// Where the driver's control block lies in the driver's memory; it is read
// and written there in place. Its fields, by offset, words low byte first:
struct RamDiskControlBlock {
    static constexpr uint16_t signatureOffset = 11;       // 7 bytes "RMIX1.0"
    static constexpr uint16_t releaseMarkOffset = 18;     // 255 once the driver is told
    static constexpr uint16_t diskSegmentOffset = 19;     // the disk's memory; 0: empty
    static constexpr uint16_t leadParagraphsOffset = 21;  // signed: block start to diskSegment
    static constexpr uint16_t stubSegmentOffset = 23;     // an old resident stub's block; 0: none
    static constexpr uint16_t flagsOffset = 35;           // bit 2 inverted on the way to empty
    uint16_t segment;
    uint16_t offset;
};

// Removes the RAM disk of the options' drive; returns only when its memory
// was released, and ends the run on every failure and refusal.
void removeRamDisk(const RemoverOptions& options);

// Ends the run (code 3) when the drive does not exist; false when the drive
// is not served by a ramix driver.
bool findControlBlock(int16_t drive, RamDiskControlBlock* block);

void emptyRamDisk(const RamDiskControlBlock& block, const RemoverOptions& options);

// Returns when the search of the disk finds nothing or the user agrees; ends
// the run with code 2 otherwise. A search that fails for another reason (a
// drive error) leads to the question as files found do.
void confirmIfFiles(int16_t drive);

// Marks the block released with the new disk segment and tells the driver
// by a second control read; ends the run (code 4) when that read fails.
void tellDriver(int16_t drive, const RamDiskControlBlock& block, uint16_t diskSegment);

}  // namespace ramixout

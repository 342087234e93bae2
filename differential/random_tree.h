// Random FAT trees for the differential cases: names at the limits of 8+3,
// names with symbols and codes above 127, empty and wide directories,
// deep paths, every attribute, a volume label, entry orders that are not
// sorted, full roots and nearly full disks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "differential/random.h"
#include "testsupport/dos_tree.h"

namespace differential {

// The characters a generated name may hold besides letters and digits:
// what DOS allows and mtools writes as it is.
extern const std::string nameSymbols;
extern const std::string highNameCodes;

struct TreeRules {
    bool highCodes = true;  // names with codes above 127
    std::string symbols = nameSymbols;
    bool subdirectories = true;
    bool hiddenAndSystem = true;  // hidden and system files and directories, the archive bit on directories
    bool label = true;
    bool fullRoot = true;  // now and then a root with every slot taken
    int entries = 40;      // about as many entries at most, a full root aside
};

struct RandomDisk {
    testsupport::Tree tree;
    testsupport::DiskSize size = testsupport::DiskSize::floppy1440K;
    std::optional<uint32_t> freeBytes;  // a nearly full disk
};

RandomDisk randomDisk(Random& r, const TreeRules& rules);

// A name of 1 to 8 characters and a type of 0 to 3 of the characters the
// rules allow, not yet in `taken` (11-character templates of the
// directory), which it joins.
std::string randomName(Random& r, const TreeRules& rules, std::vector<std::string>& taken);

// The longest directory path a tree may hold: a drive's current directory
// holds at most 64 characters from the root's backslash on.
constexpr size_t longestDirectoryPath = 63;

// Root slots of a disk size (the label takes one).
int rootSlots(testsupport::DiskSize size);

// C++ that builds the tree, for a reproduction.
std::string describeTree(const testsupport::Tree& tree);
std::string describeSize(testsupport::DiskSize size);
// A C++ string literal of any bytes.
std::string quoted(const std::string& bytes);

}  // namespace differential

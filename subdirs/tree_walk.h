// The walk over a drive's directory tree, depth first from the root, that
// lists every directory holding an ordinary file matching the search
// record; and the finder's single end step.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "subdirs/pattern_entry.h"

namespace subdirs {

// The state of one directory level: its path, the system's find record of
// its subdirectory search, and where a subdirectory's name goes in the path.
struct LevelRecord {
    char path[82];  // "C:\", "C:\DOS\UTIL": up to 81 characters and a zero
    dos::FindRecord find;
    uint8_t appendPosition;
    uint8_t unused[2];
};
static_assert(sizeof(LevelRecord) == 128, "a level record is 128 bytes");

constexpr int levelStackSize = 64;

// Walks the selected drive from its root, writing a line end and the path
// of each matching directory. Ends the program through the failure
// message when the system refuses to select a directory.
void walkTree(const FinderSelection& selection);

// The nesting depth of the walk: 0 before it and after a complete walk.
int nestingDepth();

// Every end of the finder: "STACK ERROR" if the walk's nesting is not
// back at 0, then return code 0.
[[noreturn]] void endRun();

}  // namespace subdirs

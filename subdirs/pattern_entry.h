// The finder's prompts: the drive key and the typed 8+3 pattern, turned
// into the search record that the tree walk hands to the system.
#pragma once

#include <cstdint>

namespace subdirs {

#pragma pack(push, 1)
// An unopened file control block: the drive, the 11-character template
// (name part of 8, type part of 3, blank-padded; "?" matches any
// character), the rest zero.
struct SearchRecord {
    uint8_t driveNumber;  // 1 is A
    char patternTemplate[11];
    uint8_t rest[25];
};
#pragma pack(pop)
static_assert(sizeof(SearchRecord) == 37, "an unopened file control block is 37 bytes");

// What the prompts collect for the walk.
struct FinderSelection {
    uint8_t driveNumber;  // 1 to 31
    char driveLetter;     // the drive number plus 64
    char startPath[3];    // the drive letter, ":" and a zero
    SearchRecord searchRecord{0, {'F', 'I', 'L', 'E', 'N', 'A', 'M', 'E', 'T', 'Y', 'P'}, {}};
};

// For each character code, the character stored for it, or a blank for a
// code that is refused.
extern const char acceptanceTable[128];

// How far the pattern entry has come: count 0 to 8 in the name part, 9 to
// 12 in the type part (the dot takes no template position).
struct EntryState {
    uint8_t count;
    uint8_t position;   // where the next character goes in the template
    uint8_t nameShown;  // name characters shown before the dot
};

// Shows the drive prompt, discards typed-ahead keys and reads the drive
// key. Esc or any key that names no drive ends the program.
void readDriveKey(FinderSelection& selection);

// Shows the pattern prompt and takes the pattern key by key into the
// search record's template, until Enter; Esc ends the program.
void enterPattern(FinderSelection& selection);

}  // namespace subdirs

// Directory services: the FCB search (11h), change directory (3Bh), get
// current directory (47h) and find first / find next (4Eh, 4Fh).
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host/machine.h"
#include "dos/host/names.h"
#include "dos/host/paths.h"

namespace dos {

using namespace dos::host;

namespace {

// What find next needs, kept in the find record's 21 reserved bytes:
// drive (1 is A), the 11-character template, the attribute mask, the index
// of the next entry and the volume's number of the directory, both 32 bits
// wide: a host directory can hold far more entries than a FAT one, and a
// walk can search far more directories.
struct SearchState {
    uint8_t drive;
    char templ[11];
    uint8_t mask;
    uint32_t next;
    uint32_t directory;
};

void putWord32(uint32_t value, uint8_t* at) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t word32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

void saveState(const SearchState& s, uint8_t* reserved) {
    reserved[0] = s.drive;
    std::memcpy(reserved + 1, s.templ, 11);
    reserved[12] = s.mask;
    putWord32(s.next, reserved + 13);
    putWord32(s.directory, reserved + 17);
}

SearchState loadState(const uint8_t* reserved) {
    SearchState s;
    s.drive = reserved[0];
    std::memcpy(s.templ, reserved + 1, 11);
    s.mask = reserved[12];
    s.next = word32(reserved + 13);
    s.directory = word32(reserved + 17);
    return s;
}

// DOS's attribute rule: ordinary files always; hidden, system and
// directories only when asked for; the volume label only on its own.
bool attributesMatch(uint8_t entry, uint8_t mask) {
    if (mask & attrVolumeLabel) return (entry & attrVolumeLabel) != 0;
    if (entry & attrVolumeLabel) return false;
    return (entry & (attrHidden | attrSystem | attrDirectory) & ~mask) == 0;
}

uint8_t* transferArea() {
    Machine& m = machine();
    return static_cast<uint8_t*>(m.transferArea ? m.transferArea : m.defaultTransferArea);
}

// Scan a listing from s.next for the next entry that matches; fill the record.
Result continueSearch(const Listing& listing, SearchState s) {
    for (size_t i = s.next; i < listing.entries.size(); ++i) {
        const Entry& found = listing.entries[i];
        if (!attributesMatch(found.attributes, s.mask) || !matchTemplate(s.templ, found.fcbName)) continue;
        const Entry& e = listing.details(found);
        auto* record = reinterpret_cast<FindRecord*>(transferArea());
        s.next = static_cast<uint32_t>(i + 1);
        saveState(s, record->reserved);
        record->attribute = e.attributes;
        record->time = e.time;
        record->date = e.date;
        record->size = e.size;
        std::memset(record->name, 0, sizeof record->name);
        std::string name = e.dosName();
        std::memcpy(record->name, name.data(), std::min<size_t>(name.size(), 12));
        return {false, 0};
    }
    return {true, errNoMoreFiles};
}

}  // namespace

bool fcbFindFirst(const uint8_t* fcb) {
    logCall(0x2111);
    Machine& m = machine();
    int index = fcb[0] == 0 ? m.currentDrive : fcb[0] - 1;
    Drive* d = m.drive(index);
    if (!d) return false;
    uint16_t error;
    const Listing* listing = d->volume->list(d->currentDirectory, &error, true);
    if (!listing) return false;
    char templ[11];
    std::memcpy(templ, fcb + 1, 11);
    for (const Entry& found : listing->entries) {
        if (!attributesMatch(found.attributes, 0) || !matchTemplate(templ, found.fcbName)) continue;
        const Entry& e = listing->details(found);
        // The drive byte and the 32-byte directory entry.
        uint8_t* area = transferArea();
        std::memset(area, 0, 33);
        area[0] = static_cast<uint8_t>(index + 1);
        std::memcpy(area + 1, e.fcbName, 11);
        area[12] = e.attributes;
        area[23] = static_cast<uint8_t>(e.time);
        area[24] = static_cast<uint8_t>(e.time >> 8);
        area[25] = static_cast<uint8_t>(e.date);
        area[26] = static_cast<uint8_t>(e.date >> 8);
        for (int i = 0; i < 4; ++i) area[29 + i] = static_cast<uint8_t>(e.size >> (8 * i));
        return true;
    }
    return false;
}

Result changeDirectory(const char* path) {
    logCall(0x213B);
    ResolvedPath resolved;
    uint16_t error;
    if (!resolvePath(path, false, &resolved, &error)) return {true, error};
    // The current directory of a drive holds at most 64 characters from the
    // root's backslash on.
    if (1 + resolved.directory.size() > 64) return {true, errPathNotFound};
    Drive& d = machine().drives[resolved.drive];
    if (!resolved.directory.empty()) d.volume->walkBegins();
    // A directory that is there but cannot be read for want of descriptors
    // or through a fault of the host's cannot be selected: its searches
    // would find nothing, and a walk would go on as if it were empty. One
    // the user may not read is still selected, as the host selects it.
    if (!d.volume->list(resolved.directory, &error) && error != errAccessDenied) return {true, error};
    d.currentDirectory = resolved.directory;
    return {false, 0};
}

Result getCurrentDirectory(uint8_t drive, char* path) {
    logCall(0x2147);
    Machine& m = machine();
    Drive* d = m.drive(drive == 0 ? m.currentDrive : drive - 1);
    if (!d) return {true, errInvalidDrive};
    const std::string& current = d->currentDirectory;  // at most 63 characters
    current.copy(path, current.size());
    path[current.size()] = 0;
    return {false, 0};
}

Result findFirst(const char* pattern, uint8_t attributes) {
    logCall(0x214E);
    ResolvedPath resolved;
    uint16_t error;
    if (!resolvePath(pattern, true, &resolved, &error)) return {true, error};
    Drive& d = machine().drives[resolved.drive];
    SearchState s{};
    const Listing* listing = d.volume->list(resolved.directory, &error, true, &s.directory);
    if (!listing) return {true, error};
    s.drive = static_cast<uint8_t>(resolved.drive + 1);
    toTemplate(resolved.name.c_str(), s.templ);
    s.mask = attributes;
    s.next = 0;
    return continueSearch(*listing, s);
}

Result findNext() {
    logCall(0x214F);
    Machine& m = machine();
    auto* record = reinterpret_cast<FindRecord*>(transferArea());
    SearchState s = loadState(record->reserved);
    Drive* d = m.drive(s.drive - 1);
    if (!d) return {true, errNoMoreFiles};
    uint16_t error;
    const Listing* listing = d->volume->listNumbered(s.directory, &error);
    if (!listing) return {true, error == errPathNotFound ? uint16_t{errNoMoreFiles} : error};
    return continueSearch(*listing, s);
}

}  // namespace dos

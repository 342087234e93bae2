/*
 * Walks one drive depth first and writes a line for each entry found. listTree looks for the
 * volume label, then hands the root to listDirectory, which calls itself on a subdirectory right
 * after writing that directory's line. The levels share one path buffer and one output line, while
 * each has its own find record.
 */
#include "testsupport/dos/tree_listing.h"

#include "dos/dos.h"
#include "testsupport/dos/text_line.h"

namespace treelisting {

namespace {

// "D:\" and up to 32 levels of 8+3 names, then the pattern.
char path[3 + 32 * 13 + 4];
testprograms::TextLine line;

bool isDots(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

int put(int at, const char* text) {
    while (*text) path[at++] = *text++;
    path[at] = 0;
    return at;
}

constexpr uint8_t everythingButLabels = dos::attrHidden | dos::attrSystem | dos::attrDirectory;

// Lists the directory whose path (with its closing '\') ends at `end`.
void listDirectory(int end) {
    dos::FindRecord record;
    dos::setTransferArea(&record);
    put(end, "*.*");
    dos::Result r = dos::findFirst(path, everythingButLabels);
    // Only a failed search of the root, where `end` is 3, is reported; a deeper one gives no
    // lines.
    if (r.carry && end == 3 && r.value != dos::errNoMoreFiles && r.value != dos::errFileNotFound) {
        line.add("ERROR ");
        line.addNumber(r.value);
        line.write(testprograms::standardOutput);
        return;
    }
    for (; !r.carry; r = dos::findNext()) {
        line.addHex(record.attribute, 2);
        line.add(' ');
        line.addNumber(record.size);
        line.add(' ');
        // Cuts off the pattern or the last child's path, leaving the directory's prefix to print.
        path[end] = 0;
        line.add(path + 2);
        line.add(record.name);
        line.write(testprograms::standardOutput);
        if ((record.attribute & dos::attrDirectory) && !isDots(record.name)) {
            int inner = put(put(end, record.name), "\\");
            listDirectory(inner);
            // The inner call left the transfer area on its own record, and find next continues
            // from the record set there.
            dos::setTransferArea(&record);
        }
    }
}

}  // namespace

void listTree(char driveLetter) {
    path[0] = driveLetter;
    put(1, ":\\*.*");
    dos::FindRecord record;
    dos::setTransferArea(&record);
    if (!dos::findFirst(path, dos::attrVolumeLabel).carry) {
        line.add("LABEL ");
        line.add(record.name);
        line.write(testprograms::standardOutput);
    }
    listDirectory(3);
}

}  // namespace treelisting

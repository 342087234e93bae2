#include "testsupport/dos/tree_listing.h"

#include "dos/dos.h"

namespace treelisting {

namespace {

// "D:\" and up to 32 levels of 8+3 names, then the pattern.
char path[3 + 32 * 13 + 4];
char line[16 + sizeof path];
int lineLength;

void add(char c) { line[lineLength++] = c; }
void add(const char* text) {
    while (*text) add(*text++);
}
void addNumber(uint32_t n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (count) add(digits[--count]);
}
void addHex(uint8_t n) {
    const char* digits = "0123456789ABCDEF";
    add(digits[n >> 4]);
    add(digits[n & 15]);
}
void endLine() {
    add("\r\n");
    dos::writeFile(1, line, static_cast<uint16_t>(lineLength));
    lineLength = 0;
}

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
    if (r.carry && end == 3 && r.value != dos::errNoMoreFiles && r.value != dos::errFileNotFound) {
        add("ERROR ");
        addNumber(r.value);
        endLine();
        return;
    }
    for (; !r.carry; r = dos::findNext()) {
        addHex(record.attribute);
        add(' ');
        addNumber(record.size);
        add(' ');
        path[end] = 0;
        add(path + 2);
        add(record.name);
        endLine();
        if ((record.attribute & dos::attrDirectory) && !isDots(record.name)) {
            int inner = put(put(end, record.name), "\\");
            listDirectory(inner);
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
        add("LABEL ");
        add(record.name);
        endLine();
    }
    listDirectory(3);
}

}  // namespace treelisting

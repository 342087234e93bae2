#include "subdirs/tree_walk.h"

#include "subdirs/console_writer.h"

namespace subdirs {

namespace {

constexpr uint8_t directoryOnly = dos::attrDirectory;

LevelRecord working;
LevelRecord levelStack[levelStackSize];
int depth = 0;
uint8_t scratchArea[33];  // the match test's entry: only whether one was found counts
const SearchRecord* search = nullptr;

[[noreturn]] void walkFailed() {
    depth = 0;
    writeLineEnd();
    writeText("PROGRAMME ERROR - DOS REFUSES TO SELECT SUBDIRECTORY");
    beep();
    endRun();
}

uint8_t pathLength(const char* path) {
    uint8_t n = 0;
    while (path[n]) ++n;
    return n;
}

void visitDirectory() {
    uint8_t length = pathLength(working.path);
    bool root = length == 2;
    if (root) {
        working.path[2] = '\\';
        working.path[3] = 0;
        length = 3;
    }
    // The system's limit on a path keeps a tree far shallower than the
    // stack; a deeper one is refused like a directory the system refuses.
    if (depth >= levelStackSize) walkFailed();
    levelStack[depth++] = working;
    if (dos::changeDirectory(working.path).carry) walkFailed();

    dos::setTransferArea(scratchArea);
    if (dos::fcbFindFirst(reinterpret_cast<const uint8_t*>(search))) {
        writeLineEnd();
        writeText(working.path);
    }

    dos::setTransferArea(&working.find);
    if (!root) working.path[length++] = '\\';
    working.appendPosition = length;
    // Room for a name of 12 characters and its zero behind the separator.
    if (length + 13 > static_cast<int>(sizeof working.path)) walkFailed();
    for (int i = 0; i < 8; ++i) working.path[length + i] = '?';
    working.path[length + 8] = 0;

    for (dos::Result r = dos::findFirst(working.path, directoryOnly); !r.carry; r = dos::findNext()) {
        if (working.find.attribute != directoryOnly) continue;
        if (working.find.name[0] == '.') continue;
        char* name = working.path + working.appendPosition;
        int i = 0;
        for (; i < 12 && working.find.name[i]; ++i) name[i] = working.find.name[i];
        name[i] = 0;
        visitDirectory();
        // Back to this directory's own path, as it was when it was entered.
        if (dos::changeDirectory(levelStack[depth - 1].path).carry) walkFailed();
    }
    working = levelStack[--depth];
}

}  // namespace

void walkTree(const FinderSelection& selection) {
    search = &selection.searchRecord;
    for (int i = 0; i < 3; ++i) working.path[i] = selection.startPath[i];
    visitDirectory();
}

int nestingDepth() { return depth; }

void endRun() {
    if (depth != 0) {
        writeLineEnd();
        writeText("STACK ERROR");
        beep();
    }
    dos::terminate(0);
}

}  // namespace subdirs

#include "subdirs/finder.h"

#include "dos/dos.h"
#include "subdirs/console_writer.h"
#include "subdirs/pattern_entry.h"
#include "subdirs/tree_walk.h"

namespace subdirs {

namespace {

FinderSelection selection;

void checkVersion() {
    if (dos::getVersion().major != 0) return;
    writeLineEnd();
    writeText("This programme will not work with DOS Version 1");
    writeLineEnd();
    endRun();
}

void showTitle() {
    writeLineEnd();
    writeLineEnd();
    writeText("List all subdirectories containing designated files");
    writeLineEnd();
    writeLineEnd();
}

}  // namespace

void runFinder() {
    checkVersion();
    showTitle();
    readDriveKey(selection);
    enterPattern(selection);
    writeLineEnd();
    walkTree(selection);
    endRun();
}

}  // namespace subdirs

#include "ramixout/remover.h"

#include "dos/dos.h"
#include "ramixout/ram_disk.h"
#include "ramixout/remover_options.h"

namespace ramixout {

namespace {

// What the program keeps of its load block: the PSP, its code and static
// data (within 8 KiB) and a 1 KiB stack. The 16-bit build fails when the
// program outgrows it.
constexpr uint16_t keptParagraphs = (256 + 8192 + 1024) / 16;

RemoverOptions options;

}  // namespace

void runRemover(int argumentCount, const char* const* words) {
    // Before anything else: a version 1 system has none of the services below.
    if (dos::getVersion().major < 2) reportAndExit(returnFailed, textVersion);
    dos::resizeMemory(dos::getProgramSegment(), keptParagraphs);
    parseCommandLine(argumentCount, words, &options);
    removeRamDisk(options);
    dos::terminate(returnRemoved);
}

}  // namespace ramixout

// A host program's start: the machine from the environment, and the
// terminal or the headless screen for a full-screen program. What the
// machine needs for the run is made here, so that a process short of
// memory ends in one line before the program has made any file.
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "dos/dos.h"
#include "dos/host/disk_cache.h"
#include "dos/host/machine.h"
#include "dos/host/video.h"

namespace dos {

namespace {

// The files a program keeps open at once: a conversion's input and output.
constexpr int cachedFiles = 2;

}  // namespace

void startProgram(StartKind kind) {
    try {
        host::bootFromEnvironment();
        host::reserveCacheBuffers(cachedFiles);
        if (kind == screenProgram) host::attachScreen();
    } catch (const std::bad_alloc&) {
        const char message[] = "not enough memory to start the program\n";
        ssize_t ignored = write(2, message, sizeof message - 1);
        (void)ignored;
        std::exit(1);
    }
}

}  // namespace dos

#include "dos/host/machine.h"
#include "subdirs/finder.h"

int main() {
    dos::host::bootFromEnvironment();
    subdirs::runFinder();
}

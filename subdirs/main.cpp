#include "dos/dos.h"
#include "subdirs/finder.h"

int main() {
    dos::startProgram(dos::lineProgram);
    subdirs::runFinder();
}

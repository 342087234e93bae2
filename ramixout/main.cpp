#include "dos/host/machine.h"
#include "ramixout/remover.h"

int main(int argc, char** argv) {
    dos::host::bootFromEnvironment();
    ramixout::runRemover(argc, argv);
}

#include "dos/dos.h"
#include "ramixout/remover.h"

int main(int argc, char** argv) {
    dos::startProgram(dos::lineProgram);
    ramixout::runRemover(argc, argv);
}

#include "dos/dos.h"
#include "hexconv/menu.h"

int main() {
    dos::startProgram(dos::screenProgram);
    hexconv::runConverter();
}

#include "dos/host/machine.h"
#include "dos/host/video.h"
#include "hexconv/menu.h"

int main() {
    dos::host::bootFromEnvironment();
    dos::host::attachScreen();
    hexconv::runConverter();
}

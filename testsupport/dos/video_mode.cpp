// VIDEOMOD 40|80: puts the screen in the colour text mode of 40 or of 80
// columns (BIOS modes 1 and 3), for cases of a 40-column console.
#include "dos/real/registers.h"

int main(int count, char** words) {
    if (count != 2) return 1;
    dos::real::Registers r = dos::real::registers();
    r.ax = words[1][0] == '4' ? 0x0001 : 0x0003;
    dos::real::intcall(0x10, &r, &r);
    return 0;
}

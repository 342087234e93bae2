// Functions C and H of the menu.
#pragma once

namespace hexconv {

void convertFromHex();  // C: hex text to binary
void convertToHex();    // H: binary to hex text

}  // namespace hexconv

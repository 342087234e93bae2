// Functions C and H of the menu, the report that ends both, and the
// checksum line: checked and reported in C, written at the end in H.
#pragma once

#include <cstdint>

namespace hexconv {

void convertFromHex();  // C: hex text to binary
void convertToHex();    // H: binary to hex text

// Both files closed, then on row 25 the output name, " created. ", the
// count and " bytes loaded:" with " <enter>", and a wait for a key.
void showCompletionReport();

// For a ";checksum" or ";CHECKSUM" line: row 25 tells whether the number
// after those nine characters is `checksum`, and a key is waited for.
// Any other control line shows nothing.
void checkChecksumLine(const char* line, int length, uint16_t checksum);

// ";checksum", the number text of `checksum` and a line end, to the output.
uint8_t writeChecksumLine(uint16_t checksum);

}  // namespace hexconv

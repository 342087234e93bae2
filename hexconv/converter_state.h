// The converter's state record: one for the whole run.
#pragma once

#include <cstdint>

namespace hexconv {

struct ConverterState {
    // layout, chosen once at start
    int topRow;
    int centreColumn;
    int menuColumn;
    int clearWidth;
    char defaultDrive[3];  // "B:" or "A:"
    uint8_t workingBackground;
    int fieldColumn;
    // file prompts
    char fieldLabel[6];  // "HEX= " or "BIN= "
    char inputName[17];  // zero-terminated
    char outputName[17];
    // the conversion's running state
    uint64_t byteCount;
    uint16_t checksum;
};

extern ConverterState state;

}  // namespace hexconv

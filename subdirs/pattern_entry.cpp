#include "subdirs/pattern_entry.h"

#include "dos/dos.h"
#include "subdirs/console_writer.h"
#include "subdirs/tree_walk.h"

namespace subdirs {

namespace {

constexpr uint8_t keyBackspace = 8;
constexpr uint8_t keyEnter = 13;
constexpr uint8_t keyEsc = 27;

constexpr uint8_t nameFull = 8;
constexpr uint8_t afterDot = 9;
constexpr uint8_t typeFull = 12;

uint8_t readCharacter() { return dos::keyChar(dos::readKey()); }

void store(SearchRecord& record, EntryState& state, char c) {
    record.patternTemplate[state.position] = c;
    writeChar(c);
    ++state.position;
    ++state.count;
}

}  // namespace

const char acceptanceTable[128] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  ' ', ' ', ' ',  // 0-15
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  ' ', ' ', ' ',  // 16-31
    ' ', '!', ' ', '#', '$', '%', '&', ' ', '(', ')', '?', ' ', ' ',  '-', ' ', ' ',  // 32-47
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ' ', ' ', ' ',  ' ', ' ', '?',  // 48-63
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L',  'M', 'N', 'O',  // 64-79
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', ' ', '\\', ' ', '^', '_',  // 80-95
    ' ', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L',  'M', 'N', 'O',  // 96-111
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '{', ' ',  '}', '~', ' ',  // 112-127
};

void readDriveKey(FinderSelection& selection) {
    writeText("Press ESC to terminate programme, or Press Disc Drive letter....");
    dos::flushKeyboard();
    uint8_t code = readCharacter();
    // Lower case folds to upper case, and the five codes after "z" to the
    // five after "Z".
    if (code >= 97 && code <= 127) code = static_cast<uint8_t>(code - 32);
    if (code == keyEsc) endRun();
    if (code < 65 || code > 95) endRun();
    selection.driveNumber = static_cast<uint8_t>(code - 64);
    selection.driveLetter = static_cast<char>(code);
    selection.searchRecord.driveNumber = selection.driveNumber;
    selection.startPath[0] = selection.driveLetter;
    selection.startPath[1] = ':';
    selection.startPath[2] = 0;
}

void enterPattern(FinderSelection& selection) {
    SearchRecord& record = selection.searchRecord;
    writeLineEnd();
    writeLineEnd();
    writeText("Nominate filename(s) (* and/or ? accepted).....");
    writeChar(selection.driveLetter);
    writeChar(':');
    EntryState state{0, 0, 0};
    for (;;) {
        uint8_t code = readCharacter();
        if (code == keyEsc) endRun();
        if (code == keyBackspace) {
            if (state.count == 0) continue;
            writeChar(8);
            writeChar(' ');
            writeChar(8);
            if (state.count == afterDot) {
                state.count = state.nameShown;
                state.position = state.nameShown;
            } else {
                --state.count;
                --state.position;
            }
            continue;
        }
        if (code == keyEnter) {
            if (state.count == 0) {
                beep();
                continue;
            }
            for (uint8_t i = state.position; i < 11; ++i) record.patternTemplate[i] = ' ';
            return;
        }
        if (state.count == typeFull) {
            beep();
            continue;
        }
        if (code == '.') {
            if (state.count == 0 || state.count > nameFull) {
                beep();
                continue;
            }
            state.nameShown = state.count;
            for (uint8_t i = state.position; i < nameFull; ++i) record.patternTemplate[i] = ' ';
            writeChar('.');
            state.count = afterDot;
            state.position = nameFull;
            continue;
        }
        if (state.count == nameFull) {
            beep();
            continue;
        }
        // Codes above 127 have no entry in the table: refused like a blank.
        char stored = code < 128 ? acceptanceTable[code] : ' ';
        if (stored == ' ' || stored == '\\') {
            beep();
            continue;
        }
        store(record, state, stored);
        if (code == '*') {
            // "*" fills the rest of the part it is typed in with "?".
            uint8_t partEnd = state.count <= nameFull ? nameFull : typeFull;
            while (state.count < partEnd) store(record, state, '?');
        }
    }
}

}  // namespace subdirs

// The text screen: video memory of 25 rows of (character, attribute) cells,
// the cursor, and the front end that shows it (a terminal drawn with
// ncurses, or nothing until the run ends when headless).
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

namespace dos::host {

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;  // background << 4 | foreground
};

struct Video {
    static constexpr int rows = 25;
    static constexpr int maxColumns = 80;

    int columns = 80;  // 80 or 40, fixed for the run
    Cell cells[rows][maxColumns];
    uint8_t cursorRow = 0;  // counted from 0, as the BIOS counts
    uint8_t cursorColumn = 0;
    bool cursorVisible = true;

    // Set by every change of what the screen shows; the front end clears
    // it when it has drawn.
    bool dirty = true;

    // The adapter's memory from B800:0000: the page shown, its cells row
    // after row, a character byte and an attribute byte each. The model
    // keeps that page alone; beyond it nothing answers (reads give FFh,
    // writes are lost).
    static constexpr uint32_t memoryStart = 0xB8000;
    static constexpr uint32_t memorySize = 0x8000;
    uint32_t pageBytes() const { return static_cast<uint32_t>(rows * columns * 2); }
    uint8_t readMemory(uint32_t offset) const;
    void writeMemory(uint32_t offset, const uint8_t* bytes, uint32_t count);

    // A row's characters, all `columns` of them (row from 0).
    std::string rowText(int row) const;
    // The screen as a headless run leaves it: 25 lines of UTF-8, each cell
    // as its glyph, trailing blanks removed, each ended by '\n'; no other
    // control code.
    std::string screenText() const;
};

// Chooses the screen's front end for a host program: the terminal when
// standard input and output are terminals (width from the terminal's; a
// terminal smaller than 40 x 25 ends the process with a message on standard
// error before anything is drawn), else headless (width 80, or 40 when
// COLUMNS says 40 to 79; the screen goes to standard output at the end).
// Either way the ending work is an exit hook of the machine.
void attachScreen();

// The width a headless screen takes from the value of COLUMNS (may be null).
int headlessColumns(const char* columnsVariable);

// Set by the terminal front end: called by the video services at a change
// of the screen while `drawDue` is set, so that it can draw now and then
// while a program writes without waiting for keys. The front end sets the
// flag when a draw is due (from a timer's signal): all a change costs
// meanwhile is looking at it.
extern void (*periodicDraw)();
extern volatile sig_atomic_t drawDue;

// What every change of the screen does: marks it for the front end and,
// when a draw is due, lets the front end draw. The time is the front end's
// to watch: a progress display every 32 bytes costs a look at a flag.
inline void screenChanged(Video& v) {
    v.dirty = true;
    if (drawDue && periodicDraw) periodicDraw();
}

}  // namespace dos::host

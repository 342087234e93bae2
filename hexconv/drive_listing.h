// Function D and the listing of the default drive under the menu.
#pragma once

namespace hexconv {

// "B:" becomes "A:" and anything else "B:".
void switchDrive();

// The ordinary files of the default drive in directory order, in cells of
// 12 characters 13 columns apart, from row topRow + 8, column 1; leaves the
// cursor at column 1 of the row below the last cell. A drive without a
// file ends the run with "File not found" at line 970, one that cannot be
// read with its disk failure at the same line.
void listDirectory();

}  // namespace hexconv

// The converter's start-up and main menu.
#pragma once

namespace hexconv {

// The program: start values, the layout, then the menu for ever; only X
// (or a failure report) ends the run, with return code 0.
[[noreturn]] void runConverter();

// The layout for the whole run, by whether the console has a column 41.
void chooseLayout();

// The whole menu screen: title, the five menu lines, the listing of the
// default drive and the function prompt on row 25.
void showMenu();

// 'I', 'C', 'H', 'D' or 'X' for a key of "ichdxICHDX"; 0 for any other key,
// every extended key among them.
char readFunctionKey();

}  // namespace hexconv

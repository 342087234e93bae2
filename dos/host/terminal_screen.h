// The screen model drawn on a real terminal with ncurses.
#pragma once

namespace dos::host {

// Takes the terminal over (the caller has checked that standard input and
// output are terminals): the screen gets 80 columns when the terminal has
// 80 or more, 40 when it has 40 to 79. A terminal smaller than 40 x 25, or
// one that ncurses cannot drive, ends the process with a message on
// standard error and status 1 before anything is drawn. Registers the exit
// hook that draws the last screen, gives the terminal back and leaves the
// cursor where the program left it, the screen's content still visible.
void startTerminalScreen();

}  // namespace dos::host

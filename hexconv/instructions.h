// Function I: the page of instructions.
#pragma once

namespace hexconv {

// Shows the page and waits for any key, then returns to the menu.
void showInstructions();

}  // namespace hexconv

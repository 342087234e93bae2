// Kept apart from the screen's drawing: the terminal database's header
// defines macros (columns, lines) that would meet the screen model's names.
#include "dos/host/terminal_type.h"

#include <curses.h>
#include <term.h>

namespace dos::host {

bool terminalAddressesCursor(const char* type) {
    TERMINAL* before = cur_term;
    int error = 0;
    if (setupterm(type, 1, &error) != OK) return false;
    const char* move = tigetstr("cup");
    bool addressed = move && move != reinterpret_cast<char*>(-1);
    del_curterm(set_curterm(before));
    return addressed;
}

}  // namespace dos::host

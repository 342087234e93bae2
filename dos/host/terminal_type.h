// What the terminal's type says it can do, from the terminal database.
#pragma once

namespace dos::host {

// Whether the type is known and can put the cursor at an address: the
// screen cannot be drawn on a terminal that cannot.
bool terminalAddressesCursor(const char* type);

}  // namespace dos::host

#include "hexconv/conversions.h"

namespace hexconv {

// Not built yet: both return to the menu.
void convertFromHex() {}
void convertToHex() {}

}  // namespace hexconv

#include "hexconv/converter_files.h"

namespace hexconv {

void closeAllFiles() {}

}  // namespace hexconv

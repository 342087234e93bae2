// The subdirectory finder: asks for a drive and an 8+3 pattern, then lists
// the path of every directory of that drive holding a matching file.
#pragma once

namespace subdirs {

// The whole run; it always ends the program, with return code 0.
[[noreturn]] void runFinder();

}  // namespace subdirs

// The remover's run: version test, command line, removal, return code.
#pragma once

namespace ramixout {

[[noreturn]] void runRemover(int argumentCount, const char* const* words);

}  // namespace ramixout

// The keyboard's pieces that readKey is made of, so that a build of a
// program for a keyboard fed from a script can make it its own way.
#pragma once

#include <cstdint>

namespace dos::real {

// The next key word: a break our handler took first, as the key of code 3,
// else what interrupt 16h, function 0, gives.
uint16_t nextKey();

// The routine setEndRoutine named, once: an end from outside closes what
// the program holds.
void runEndRoutine();

}  // namespace dos::real

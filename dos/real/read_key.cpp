// readKey as DOS gives keys: every word interrupt 16h returns is a key.
#include "dos/dos.h"
#include "dos/real/keyboard.h"

uint16_t dos::readKey() { return real::nextKey(); }

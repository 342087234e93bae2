#include "subdirs/console_writer.h"

#include "dos/dos.h"

namespace subdirs {

void writeChar(char c) {
    if (c == 0) return;
    dos::displayChar(c);
    if (c == '\r') dos::displayChar('\n');
}

void writeText(const char* text) {
    for (; *text; ++text) writeChar(*text);
}

void writeLineEnd() { writeChar('\r'); }

void beep() { writeChar(7); }

}  // namespace subdirs

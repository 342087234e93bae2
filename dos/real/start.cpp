// From the start-up code to the program's main: the command tail of the
// PSP (offset 80h: its length, the text, a carriage return) split into
// words at blanks and tabs, as a C program's arguments.
#include "dos/dos.h"
#include "dos/real/registers.h"

int main(int argumentCount, char** words);

namespace {

constexpr uint16_t commandTail = 0x80;
constexpr int maxLength = 126;  // the carriage return ends it
constexpr int maxWords = maxLength / 2 + 1;

char tail[maxLength + 1];
char programName[] = "";
char* words[maxWords + 2];

int splitCommandTail() {
    uint16_t psp = dos::real::programSegment();
    int length = dos::peekByte(psp, commandTail);
    if (length > maxLength) length = maxLength;
    int count = 0;
    words[count++] = programName;
    for (int i = 0; i < length; ++i) {
        char c = static_cast<char>(dos::peekByte(psp, static_cast<uint16_t>(commandTail + 1 + i)));
        if (c == '\r') break;
        if (c == ' ' || c == '\t') continue;  // stays 0, ending the word before
        tail[i] = c;
        if (i == 0 || tail[i - 1] == 0) words[count++] = tail + i;
    }
    words[count] = nullptr;
    return count;
}

}  // namespace

extern "C" [[noreturn]] void dosStart() {
    int count = splitCommandTail();
    dos::terminate(static_cast<uint8_t>(main(count, words)));
}

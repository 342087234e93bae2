// The finder's one writer: every character it shows goes through the DOS
// display-character service, one at a time.
#pragma once

namespace subdirs {

// Nothing for the code 0; a carriage return is followed by a line feed.
void writeChar(char c);
void writeText(const char* text);  // up to its terminating zero
void writeLineEnd();               // carriage return and line feed
void beep();                       // the bell character

}  // namespace subdirs

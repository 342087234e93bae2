// The converter's open files: hex text read line by line or written as text,
// binary files read and written in 128-byte records.
#pragma once

namespace hexconv {

// Closes every file still open, writing what is still held for it (a text
// file being written gets its end-of-text mark and filler).
void closeAllFiles();

}  // namespace hexconv

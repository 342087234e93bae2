// Which file a typed name reaches, so that two spellings of one file
// (B:X.COM, \X.COM, X.COMZ, " X.COM") are known as one: names compared as
// the system keeps the file, "B:\DIR\NAME.EXT".
#pragma once

namespace hexconv {

constexpr int canonicalNameSize = 128;

// The name of the file `name` reaches, drive, path from the root, name and
// type as a directory keeps them: the system's own from DOS 3 on, made here
// as DOS 2 reads a path before that. False when the name reaches no file
// name at all (no such drive, for one).
bool canonicalFileName(const char* name, char* canonical);

// Whether the two names reach one file, as far as their names tell.
bool namesOneFile(const char* a, const char* b);

}  // namespace hexconv

// A drive's whole tree as find first and find next show it, one line per
// entry, for comparing what a disk holds on the emulation and in DOSBox.
// Freestanding: it runs on both backends.
//
// The lines, each ended by a carriage return and a line feed, on
// standard output:
//   LABEL <name>              the volume label, when the drive has one
//   <aa> <size> <path>        every entry, "." and ".." included: its
//                             attributes in two hex digits, its size in
//                             decimal, its path from the root ("\DOS\.")
//   ERROR <code>              the root could not be searched
// Entries come in directory order, each directory's entries right after it.
#pragma once

namespace treelisting {

void listTree(char driveLetter);

}  // namespace treelisting

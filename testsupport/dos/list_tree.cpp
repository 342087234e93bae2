// LISTTREE d: writes the tree of drive d to standard output
// (tree_listing.h has the lines).
#include "testsupport/dos/tree_listing.h"

int main(int count, char** words) {
    if (count != 2 || words[1][0] == 0) return 1;
    treelisting::listTree(words[1][0]);
    return 0;
}

// Host names that DOS cannot hold as they stand, or that a program's name
// entry could not type back, with the names a listing shows for them when
// they are the whole of a directory.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct AwkwardName {
    std::string host;
    std::string shown;
};

inline const std::vector<AwkwardName>& awkwardNames() {
    static const std::vector<AwkwardName> names = {
        {"long file name.bin", "LONGFI^1.BIN"},  // blanks, too long
        {"caf\xc3\xa9.txt", "CAF__^1.TXT"},      // bytes above 127 (UTF-8)
        {"con.txt", "CON^1.TXT"},                // device names
        {"aux", "AUX^1"},
        {"A.TXT", "A.TXT"},  // case twins: the first in byte order is itself
        {"a.txt", "A^1.TXT"},
        {"ab~1.bin", "AB_1^1.BIN"},  // the converter would type "~" as "^"
        {"AB^1.BIN", "AB^1.BIN"},    // a real name of the alias form keeps it
        {"{x}.txt", "_X_^1.TXT"},    // and "{" "}" as "[" "]"
        {"name.longer", "NAME^1.LON"},
    };
    return names;
}

// "many name 001.txt" to "many name <count>.txt": their aliases number
// past 9 and 99, the stem shorter each time.
inline std::vector<AwkwardName> numberedNames(int count) {
    std::vector<AwkwardName> names;
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        std::string stem = n.size() == 1 ? "MANYNA" : n.size() == 2 ? "MANYN" : "MANY";
        names.push_back({"many name " + std::string(3 - n.size(), '0') + n + ".txt", stem + "^" + n + ".TXT"});
    }
    return names;
}

}  // namespace testsupport

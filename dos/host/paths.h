// DOS paths as the services take them: an optional drive, then components
// separated by '\' (or '/'), from the root when the first is empty, else
// from the drive's current directory.
#pragma once

#include <cstdint>
#include <string>

namespace dos::host {

struct ResolvedPath {
    int drive = 0;          // 0 is A
    std::string directory;  // from the root, "" or "DOS\UTIL", every component checked
    std::string name;       // the last component, when asked for: a name or a pattern
};

// False with `error` set when the drive does not exist or is not ready, or a
// directory on the way does not exist. ".." never climbs above the root.
bool resolvePath(const char* path, bool lastIsName, ResolvedPath* resolved, uint16_t* error);

}  // namespace dos::host

#include "dos/host/paths.h"

#include <vector>

#include "dos/dos.h"
#include "dos/host/machine.h"
#include "dos/host/names.h"

namespace dos::host {

static bool separator(char c) { return c == '\\' || c == '/'; }

bool resolvePath(const char* path, bool lastIsName, ResolvedPath* resolved, uint16_t* error) {
    Machine& m = machine();
    std::string p(path);
    int drive = m.currentDrive;
    size_t pos = 0;
    if (p.size() >= 2 && p[1] == ':') {
        char c = p[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        drive = c - 'A';
        pos = 2;
    }
    Drive* d = m.drive(drive);
    if (!d) {
        *error = errInvalidDrive;
        return false;
    }
    // The directory reached so far, from the root, built as it goes.
    std::string directory;
    if (pos < p.size() && separator(p[pos])) {
        ++pos;
    } else {
        directory = d->currentDirectory;
    }
    std::vector<std::string> components;
    for (size_t start = pos;;) {
        size_t end = start;
        while (end < p.size() && !separator(p[end])) ++end;
        components.push_back(p.substr(start, end - start));
        if (end >= p.size()) break;
        start = end + 1;
    }
    if (lastIsName) {
        resolved->name = components.back();
        components.pop_back();
    } else if (components.back().empty()) {
        components.pop_back();  // "C:\" or a trailing separator
    }
    uint16_t listError;
    if (directory.empty() && !d->volume->list(directory, &listError)) {
        *error = listError;
        return false;
    }
    for (std::string c : components) {
        if (c == ".") continue;
        if (c == "..") {
            if (directory.empty()) {
                *error = errPathNotFound;
                return false;
            }
            size_t cut = directory.rfind('\\');
            directory.erase(cut == std::string::npos ? 0 : cut);
            continue;
        }
        for (char& ch : c)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        char fcb[11];
        const Listing* listing = d->volume->list(directory, &listError);
        const Entry* e = listing && toFcbName(c, fcb) ? listing->find(c) : nullptr;
        if (!e || !(e->attributes & attrDirectory)) {
            *error = listing ? static_cast<uint16_t>(errPathNotFound) : listError;
            return false;
        }
        if (!directory.empty()) directory += '\\';
        directory += c;
    }
    resolved->drive = drive;
    resolved->directory = std::move(directory);
    return true;
}

}  // namespace dos::host

#include "dos/host/paths.h"

#include <vector>

#include "dos/dos.h"
#include "dos/host/machine.h"
#include "dos/host/names.h"

namespace dos::host {

static std::string join(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) {
        if (!s.empty()) s += '\\';
        s += p;
    }
    return s;
}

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
    std::vector<std::string> parts;
    if (pos < p.size() && separator(p[pos])) {
        ++pos;
    } else {
        const std::string& current = d->currentDirectory;
        for (size_t start = 0; start < current.size();) {
            size_t end = current.find('\\', start);
            if (end == std::string::npos) end = current.size();
            parts.push_back(current.substr(start, end - start));
            start = end + 1;
        }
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
    if (!d->volume->list(join(parts), &listError) && parts.empty()) {
        *error = listError;
        return false;
    }
    for (std::string c : components) {
        if (c == ".") continue;
        if (c == "..") {
            if (parts.empty()) {
                *error = errPathNotFound;
                return false;
            }
            parts.pop_back();
            continue;
        }
        for (char& ch : c)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        char fcb[11];
        const Listing* listing = d->volume->list(join(parts), &listError);
        const Entry* e = listing && toFcbName(c, fcb) ? listing->find(c) : nullptr;
        if (!e || !(e->attributes & attrDirectory)) {
            *error = listing ? static_cast<uint16_t>(errPathNotFound) : listError;
            return false;
        }
        parts.push_back(c);
    }
    resolved->drive = drive;
    resolved->directory = join(parts);
    return true;
}

}  // namespace dos::host

#include "dos/host/paths.h"

#include <string_view>

#include "dos/dos.h"
#include "dos/host/machine.h"
#include "dos/host/names.h"

namespace dos::host {

static bool separator(char c) { return c == '\\' || c == '/'; }

static char upperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool resolvePath(const char* path, bool lastIsName, ResolvedPath* resolved, uint16_t* error) {
    Machine& m = machine();
    std::string_view p(path);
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
    bool absolute = pos < p.size() && separator(p[pos]);
    if (absolute) {
        ++pos;
    } else {
        directory = d->currentDirectory;
    }
    // The components between `pos` and `end`, the last one a name when asked for.
    size_t end = p.size();
    bool any = end > pos;
    if (lastIsName) {
        size_t cut = end;
        while (cut > pos && !separator(p[cut - 1])) --cut;
        resolved->name.assign(p.substr(cut));
        any = cut > pos;
        end = any ? cut - 1 : pos;
    } else if (any && separator(p[end - 1])) {
        --end;  // "C:\\" or a trailing separator
    }
    // Leading components that name the current directory or one above it
    // are known to be there: they are taken without a look.
    size_t start = pos;
    const std::string& current = d->currentDirectory;
    std::string_view given = p.substr(pos, end - pos);
    if (absolute && any && !current.empty() && current.size() >= given.size() &&
        current.compare(0, given.size(), given) == 0 &&
        (current.size() == given.size() || current[given.size()] == '\\')) {
        // Spelt as the system spells it: the whole path is known.
        directory.assign(current, 0, given.size());
        any = false;
    } else if (absolute && any && !current.empty()) {
        size_t known = 0;  // `current` matched up to here: 0 or the end of a component
        while (known == 0 || known < current.size()) {
            size_t stop = start;
            size_t at = known == 0 ? 0 : known + 1;
            while (stop < end && !separator(p[stop]) && at < current.size() && current[at] != '\\' &&
                   upperOf(p[stop]) == current[at])
                ++stop, ++at;
            bool whole =
                stop > start && (stop == end || separator(p[stop])) && (at == current.size() || current[at] == '\\');
            if (!whole) break;
            known = at;
            if (stop == end) {
                any = false;
                break;
            }
            start = stop + 1;
        }
        directory.assign(current, 0, known);
    }
    // A path from the root needs a volume that can be read.
    uint16_t listError;
    if (directory.empty() && !d->volume->list(directory, &listError)) {
        *error = listError;
        return false;
    }
    std::string component;
    while (any) {
        size_t stop = start;
        while (stop < end && !separator(p[stop])) ++stop;
        component.assign(p.substr(start, stop - start));
        any = stop < end;
        start = stop + 1;
        if (component == ".") continue;
        if (component == "..") {
            if (directory.empty()) {
                *error = errPathNotFound;
                return false;
            }
            size_t cut = directory.rfind('\\');
            directory.erase(cut == std::string::npos ? 0 : cut);
            continue;
        }
        for (char& ch : component)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        char fcb[11];
        const Listing* listing = d->volume->list(directory, &listError);
        const Entry* e = listing && toFcbName(component, fcb) ? listing->find(component) : nullptr;
        if (!e || !(e->attributes & attrDirectory)) {
            *error = listing ? static_cast<uint16_t>(errPathNotFound) : listError;
            return false;
        }
        if (!directory.empty()) directory += '\\';
        directory += component;
    }
    resolved->drive = drive;
    resolved->directory = std::move(directory);
    return true;
}

}  // namespace dos::host

#include "hexconv/file_identity.h"

#include "dos/dos.h"

namespace hexconv {

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The canonical name as DOS 2 reads a path: the drive, or the current one;
// from the root after a separator, else from the drive's current
// directory; blanks dropped, "." and ".." followed (never above the root),
// each name cut to 8 characters and its type to 3.
bool readCanonicalName(const char* name, char* canonical) {
    const char* p = name;
    while (*p == ' ') ++p;
    char drive;
    if (p[0] && p[1] == ':') {
        drive = upper(p[0]);
        p += 2;
    } else {
        drive = static_cast<char>('A' + dos::getCurrentDrive());
    }
    if (drive < 'A' || drive > 'Z') return false;
    while (*p == ' ') ++p;
    int length = 0;
    canonical[length++] = drive;
    canonical[length++] = ':';
    canonical[length++] = '\\';
    constexpr int root = 3;  // where the path below the root begins
    if (!separator(*p)) {
        char current[64];
        if (dos::getCurrentDirectory(static_cast<uint8_t>(drive - 'A' + 1), current).carry) return false;
        for (int i = 0; current[i] && i < 63; ++i) canonical[length++] = current[i];
    }
    while (*p) {
        while (separator(*p)) ++p;
        // One component, its blanks dropped.
        char component[canonicalNameSize];
        int size = 0;
        for (; *p && !separator(*p); ++p) {
            if (*p != ' ' && size < canonicalNameSize - 1) component[size++] = upper(*p);
        }
        if (size == 0 || (size == 1 && component[0] == '.')) continue;
        if (size == 2 && component[0] == '.' && component[1] == '.') {
            while (length > root && canonical[length - 1] != '\\') --length;
            if (length > root) --length;  // the backslash before it
            continue;
        }
        if (length > root) canonical[length++] = '\\';
        int i = 0;
        for (int kept = 0; i < size && component[i] != '.'; ++i)
            if (kept++ < 8) canonical[length++] = component[i];
        if (i + 1 < size) {
            canonical[length++] = '.';
            for (int kept = 0, j = i + 1; j < size && kept < 3; ++j, ++kept) canonical[length++] = component[j];
        }
        if (length > canonicalNameSize - 13) return false;  // no room for another 8+3 name
    }
    canonical[length] = 0;
    return true;
}

}  // namespace

bool canonicalFileName(const char* name, char* canonical) {
    if (dos::getVersion().major < 3) return readCanonicalName(name, canonical);
    if (dos::canonicalName(name, canonical).carry) return false;
    // A dot with nothing after it names the file without one.
    int length = 0;
    while (canonical[length]) ++length;
    if (length >= 2 && canonical[length - 1] == '.' && canonical[length - 2] != '.' && canonical[length - 2] != '\\') {
        canonical[length - 1] = 0;
    }
    return true;
}

bool namesOneFile(const char* a, const char* b) {
    char first[canonicalNameSize], second[canonicalNameSize];
    if (!canonicalFileName(a, first) || !canonicalFileName(b, second)) return false;
    int i = 0;
    while (first[i] && first[i] == second[i]) ++i;
    return first[i] == second[i];
}

}  // namespace hexconv

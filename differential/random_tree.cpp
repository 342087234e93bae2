#include "differential/random_tree.h"

#include <algorithm>
#include <cstdio>

#include "dos/dos.h"
#include "dos/host/names.h"

namespace differential {

using testsupport::DiskSize;
using testsupport::Tree;
using testsupport::TreeEntry;

// The apostrophe and code 127 are allowed by DOS but not written by mtools;
// "{", "}" and "~" are, but a host directory shows a name holding one
// under an alias (the converter's name entry cannot type it back), so the
// drives made of host directories would differ from the disk by design.
const std::string nameSymbols = "!#$%&()-@^_`";
// The codes above 127 that are their own capitals in code page 437 and
// that mtools writes as they are.
const std::string highNameCodes =
    "\x80\x8E\x8F\x90\x92\x99\x9A\x9C\xA5\xA6\xA7\xA8\xAA\xAB\xAC\xAD\xAE\xAF\xB0\xB1\xB2\xB3\xB4"
    "\xB9\xBA\xBB\xBC\xBF\xC0\xC1\xC2\xC3\xC4\xC5\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xD9\xDA\xDB\xDC\xDF"
    "\xE1\xF1\xF6\xF8\xFA\xFD\xFE\xFF";

namespace {

// Most names letters and digits; some with symbols; a few with codes
// above 127 as well.
char nameCharacter(Random& r, const std::string& symbols, bool highCodes) {
    int kind = r.below(100);
    if (highCodes && kind < 25) return r.pick(highNameCodes);
    if (!symbols.empty() && kind < 45) return r.pick(symbols);
    if (kind < 80) return static_cast<char>('A' + r.below(26));
    return static_cast<char>('0' + r.below(10));
}

int lengthAtTheLimits(Random& r, int most) {
    int kind = r.below(10);
    if (kind < 3) return most;
    if (kind < 4) return 1;
    return r.between(1, most);
}

struct Directory {
    std::string path;  // "" for the root
    int depth = 0;
    std::vector<std::string> taken;
    std::vector<TreeEntry> children;  // in the order they are made
    size_t made = 0;
};

uint8_t fileAttributes(Random& r, const TreeRules& rules) {
    int kind = r.below(100);
    if (kind < 65) return dos::attrArchive;
    if (kind < 75) return 0;
    if (kind < 82) return dos::attrReadOnly | (r.percent(50) ? dos::attrArchive : 0);
    if (!rules.hiddenAndSystem) return dos::attrArchive;
    if (kind < 89) return dos::attrHidden | (r.percent(50) ? dos::attrArchive : 0);
    if (kind < 95) return dos::attrSystem | (r.percent(50) ? dos::attrArchive : 0);
    return static_cast<uint8_t>(dos::attrReadOnly | dos::attrHidden | dos::attrSystem);
}

uint8_t directoryExtras(Random& r, const TreeRules& rules) {
    if (!rules.hiddenAndSystem) return 0;
    int kind = r.below(100);
    if (kind < 82) return 0;
    if (kind < 87) return dos::attrArchive;
    if (kind < 92) return dos::attrReadOnly;
    if (kind < 96) return dos::attrHidden;
    return dos::attrSystem;
}

std::string content(Random& r) {
    int length = r.percent(60) ? 0 : r.between(1, 40);
    std::string bytes(static_cast<size_t>(length), '\0');
    for (char& c : bytes) c = static_cast<char>(r.below(256));
    return bytes;
}

}  // namespace

int rootSlots(DiskSize size) {
    switch (size) {
        case DiskSize::floppy360K:
            return 112;
        case DiskSize::floppy1440K:
            return 224;
        default:
            return 512;
    }
}

std::string randomName(Random& r, const TreeRules& rules, std::vector<std::string>& taken) {
    for (;;) {
        std::string name, type;
        std::string symbols = r.percent(30) ? rules.symbols : "";
        bool high = rules.highCodes && r.percent(12);
        int n = lengthAtTheLimits(r, 8);
        for (int i = 0; i < n; ++i) name += nameCharacter(r, symbols, high);
        int t = r.percent(25) ? 0 : lengthAtTheLimits(r, 3);
        for (int i = 0; i < t; ++i) type += nameCharacter(r, symbols, high);
        std::string dosName = type.empty() ? name : name + "." + type;
        char fcb[11];
        if (!dos::host::toFcbName(dosName, fcb)) continue;
        std::string padded = name + std::string(8 - name.size(), ' ') + type + std::string(3 - type.size(), ' ');
        if (dos::host::isDeviceName(padded.c_str())) continue;
        if (std::find(taken.begin(), taken.end(), padded) != taken.end()) continue;
        taken.push_back(padded);
        return dosName;
    }
}

RandomDisk randomDisk(Random& r, const TreeRules& rules) {
    RandomDisk disk;
    int kind = r.below(100);
    disk.size = kind < 60 ? DiskSize::floppy1440K : kind < 85 ? DiskSize::floppy360K : DiskSize::hard10M;
    bool fullRoot = rules.fullRoot && disk.size != DiskSize::hard10M && r.percent(6);

    std::vector<Directory> directories(1);
    int total = r.between(0, rules.entries);
    auto add = [&](size_t d, bool directory) {
        Directory& parent = directories[d];
        std::string name = randomName(r, rules, parent.taken);
        std::string path = parent.path.empty() ? name : parent.path + "\\" + name;
        if (directory) {
            if (path.size() > longestDirectoryPath || parent.depth >= 12) return false;
            parent.children.push_back({path, static_cast<uint8_t>(dos::attrDirectory | directoryExtras(r, rules)), {}});
            Directory inner;
            inner.path = path;
            inner.depth = parent.depth + 1;
            directories.push_back(inner);
        } else {
            parent.children.push_back({path, fileAttributes(r, rules), content(r)});
        }
        return true;
    };
    // A deep path now and then, a wide directory now and then.
    if (rules.subdirectories && r.percent(15)) {
        size_t d = 0;
        for (int level = r.between(4, 12); level > 0; --level)
            if (add(d, true)) d = directories.size() - 1;
    }
    // A path exactly as long as a current directory may be, a file at its
    // end; its own names, apart from the rest of the tree.
    int rootOutside = 0;  // root entries made apart from the root's children
    if (rules.subdirectories && r.percent(6)) {
        std::string path = "LIMIT";
        char fcb[11];
        dos::host::toFcbName(path, fcb);
        if (std::find(directories[0].taken.begin(), directories[0].taken.end(), std::string(fcb, 11)) ==
            directories[0].taken.end()) {
            directories[0].taken.push_back(std::string(fcb, 11));
            disk.tree.entries.push_back({path, dos::attrDirectory, {}});
            ++rootOutside;
            for (;;) {
                size_t room = longestDirectoryPath - path.size() - 1;  // for the next name
                size_t length =
                    room <= 8 ? room
                              : static_cast<size_t>(r.between(1, static_cast<int>(std::min<size_t>(8, room - 2))));
                path += "\\" + std::string(length, static_cast<char>('A' + r.below(26)));
                disk.tree.entries.push_back({path, dos::attrDirectory, {}});
                if (room <= 8) break;
            }
            disk.tree.entries.push_back({path + "\\END.TXT", dos::attrArchive, "e"});
        }
    }
    if (rules.subdirectories && r.percent(15) && add(0, true)) {
        size_t wide = directories.size() - 1;
        for (int i = r.between(15, 45); i > 0; --i) add(wide, r.percent(20));
    }
    for (int i = 0; i < total; ++i) {
        size_t d = r.below(static_cast<uint32_t>(directories.size()));
        add(d, rules.subdirectories && r.percent(30));
    }
    if (rules.label && r.percent(30)) {
        std::string label;
        for (int i = r.between(1, 11); i > 0; --i) label += static_cast<char>('A' + r.below(26));
        auto& root = directories[0].children;
        root.insert(root.begin() + r.below(static_cast<uint32_t>(root.size() + 1)), {label, dos::attrVolumeLabel, {}});
    }
    // A root holds no more than its slots (a hard disk's: more than any tree here).
    size_t slots = static_cast<size_t>(rootSlots(disk.size) - rootOutside);
    if (fullRoot || directories[0].children.size() > slots) {
        auto& root = directories[0].children;
        while (root.size() > slots) root.pop_back();
        while (fullRoot && root.size() < slots) {
            std::string name = randomName(r, rules, directories[0].taken);
            root.push_back({name, dos::attrArchive, {}});
        }
        // What the removed directories held goes with them.
        std::vector<Directory> kept(1, directories[0]);
        for (size_t i = 1; i < directories.size(); ++i) {
            std::string top = directories[i].path.substr(0, directories[i].path.find('\\'));
            if (std::any_of(root.begin(), root.end(), [&](const TreeEntry& e) { return e.path == top; }))
                kept.push_back(directories[i]);
        }
        directories = kept;
    }
    // Entries come out in an order that interleaves the directories, each
    // directory's own in its order, a directory before what it holds.
    std::vector<size_t> open = {0};
    std::vector<bool> isOpen(directories.size(), false);
    isOpen[0] = true;
    while (!open.empty()) {
        size_t pick = r.below(static_cast<uint32_t>(open.size()));
        Directory& d = directories[open[pick]];
        if (d.made == d.children.size()) {
            open.erase(open.begin() + static_cast<long>(pick));
            continue;
        }
        const TreeEntry& e = d.children[d.made++];
        disk.tree.entries.push_back(e);
        if (e.isDirectory()) {
            for (size_t i = 0; i < directories.size(); ++i)
                if (directories[i].path == e.path && !isOpen[i]) {
                    isOpen[i] = true;
                    open.push_back(i);
                }
        }
    }
    if (disk.size == DiskSize::hard10M && r.percent(30))
        disk.freeBytes = static_cast<uint32_t>(r.between(0, 8)) * testsupport::clusterBytes(disk.size);
    return disk;
}

std::string quoted(const std::string& bytes) {
    std::string text = "\"";
    bool afterHex = false;
    for (unsigned char c : bytes) {
        bool hexDigit = std::isxdigit(c);
        if (afterHex && hexDigit) text += "\" \"";
        afterHex = false;
        switch (c) {
            case '\\':
                text += "\\\\";
                break;
            case '"':
                text += "\\\"";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                if (c < 32 || c >= 127) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    text += hex;
                    afterHex = true;
                } else {
                    text += static_cast<char>(c);
                }
        }
    }
    return text + "\"";
}

std::string describeSize(DiskSize size) {
    switch (size) {
        case DiskSize::floppy360K:
            return "DiskSize::floppy360K";
        case DiskSize::floppy1440K:
            return "DiskSize::floppy1440K";
        case DiskSize::hard10M:
            return "DiskSize::hard10M";
        case DiskSize::hard32M:
            return "DiskSize::hard32M";
    }
    return "?";
}

// Contents beyond a few lines are left to the seed, which makes them again.
std::string describeContent(const std::string& content) {
    if (content.size() <= 160) return quoted(content);
    return "/* " + std::to_string(content.size()) + " bytes, as the seed makes them */ " +
           quoted(content.substr(0, 40) + "...");
}

std::string describeTree(const Tree& tree) {
    std::string text = "Tree()";
    for (const TreeEntry& e : tree.entries) {
        char attributes[8];
        if (e.isLabel()) {
            text += "\n    .label(" + quoted(e.path) + ")";
        } else if (e.isDirectory()) {
            std::snprintf(attributes, sizeof attributes, "0x%02X", e.attributes & ~dos::attrDirectory);
            text += "\n    .directory(" + quoted(e.path) +
                    (e.attributes == dos::attrDirectory ? "" : std::string(", ") + attributes) + ")";
        } else {
            std::snprintf(attributes, sizeof attributes, "0x%02X", e.attributes);
            text += "\n    .file(" + quoted(e.path) + ", " + describeContent(e.content) + ", " + attributes + ")";
        }
    }
    return text;
}

}  // namespace differential

// The converter's generated cases: drives A and B with binary files and
// hex texts of every kind, and a user's keys at the menu, the name fields
// and the reports. The emulation runs it in-process on host folders made
// of the two drives; DOSBox on FAT images made of them. Compared: the
// return code, the screen at the end, and every file left on the drives.
//
// A host folder lists its files in byte order of their names, a FAT
// directory in the order they were made: the images are made in name
// order, and a file the converter makes gets a name that comes after every
// name of its drive.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "differential/campaign.h"
#include "differential/random_tree.h"
#include "dos/host/machine.h"
#include "dos/host/names.h"
#include "hexconv/testing/built_converter.h"
#include "hexconv/converter_files.h"
#include "hexconv/hex_format.h"
#include "hexconv/menu.h"
#include "testsupport/dosbox.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_tree.h"

namespace differential {

using testsupport::DiskSize;
using testsupport::Tree;
using testsupport::TreeEntry;

namespace {

constexpr uint64_t converterProgram = 2;

// Names of the converter's drives: ASCII (a host folder holds no other),
// and no symbol after the capitals, so that a new name beginning with a
// grave accent comes after all of them.
const TreeRules converterNames{.highCodes = false, .symbols = "!#$%&()-@^_"};

struct ConverterCase {
    uint64_t seed;
    Tree drives[2];                                   // A and B, entries in byte order of their names
    std::map<std::string, std::string> hostNames[2];  // a hidden file's host name, by its DOS name
    DiskSize sizes[2];
    std::string keys;
    int columns = 80;  // the console's: 80, or 40 for the 40-column layout
    // A drive with little room: a hard disk of that many free bytes, and a
    // tmpfs of as many on the host; or one whose root has every slot taken
    // (on the host a tmpfs of no more files); -1 for none.
    int smallDrive = -1;
    uint32_t freeBytes = 0;
    int fullRootDrive = -1;
    std::string leftOut;  // why the case is not compared: DOSBox is not DOS in it, or the host is not by design
};

std::string randomBytes(Random& r, size_t n) {
    std::string bytes(n, '\0');
    int kind = r.below(10);
    for (size_t i = 0; i < n; ++i) {
        if (kind == 0)
            bytes[i] = '\xFF';
        else if (kind == 1)
            bytes[i] = static_cast<char>(i);
        else if (kind == 2)
            bytes[i] = static_cast<char>(r.percent(80) ? 0 : r.below(256));
        else
            bytes[i] = static_cast<char>(r.below(256));
    }
    return bytes;
}

size_t randomLength(Random& r) {
    static const std::vector<size_t> edges = {0, 1, 31, 32, 33, 100, 127, 128, 129, 255, 256, 1000, 2047, 4096};
    if (r.percent(50)) return r.pick(edges);
    if (r.percent(5)) return static_cast<size_t>(r.between(20000, 45000));
    return static_cast<size_t>(r.between(1, 6000));
}

// A text as H writes it, then spoilt now and then: other line ends, small
// letters, separators, digits that are none, long lines, byte 26 and
// bytes 0, checksum lines right and wrong and in every spelling.
std::string hexText(Random& r) {
    if (r.percent(4)) return "";
    std::string bytes = randomBytes(r, randomLength(r));
    bytes.resize((bytes.size() + 127) / 128 * 128, '\0');
    std::string text = hexconv::testing::hexTextOf(bytes);
    if (r.percent(35)) return text;
    std::string spoilt;
    static const std::vector<std::string> lineEnds = {"\r\n", "\n", "\r", "\n\r", "\r\r\n", "\r\n\n"};
    std::string lineEnd = r.pick(lineEnds);
    bool mixed = r.percent(20);
    int spoil = r.between(1, 20);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            spoilt += mixed ? r.pick(lineEnds) : lineEnd;
            ++i;
            continue;
        }
        if (c == '\x1a') {
            if (r.percent(30)) continue;  // no end mark
            spoilt += c;
            if (r.percent(30)) spoilt += "FF00AA\r\n;checksum 1\r\n";  // after the end: never read
            continue;
        }
        if (r.percent(spoil)) {
            switch (r.below(8)) {
                case 0:
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    break;
                case 1:
                    spoilt += r.pick(std::string(" ,\t-./"));
                    break;
                case 2:
                    c = r.pick(std::string("GgZz:;~\x7F\x80\xFF"));
                    break;
                case 3:
                    spoilt += '\0';
                    break;
                case 4:
                    continue;  // a digit left out: the pairs shift
                case 5:
                    spoilt += std::string(r.between(1, 300), r.pick(std::string("0F7a")));
                    break;
                case 6:
                    spoilt += "\r\n" + std::string(r.percent(50) ? ";CHECKSUM" : ";Checksum") + " 5\r\n";
                    break;
                default:
                    spoilt += r.pick(std::vector<std::string>{"\r\n;checksum\r\n", "\r\n;checksum &H7FF\r\n",
                                                              "\r\n ;checksum 427\r\n", "\r\n;checksum 1E3\r\n",
                                                              "\r\n;checksum -0\r\n", "\x1a"});
            }
        }
        spoilt += c;
    }
    return spoilt;
}

// How many checksum reports C shows for a text, each waiting for a key.
int checksumReports(const std::string& text) {
    hexconv::TextLineReader reader;
    hexconv::startReading(reader);
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    int count = static_cast<int>(text.size()), at = 0, reports = 0;
    while (at < count && !reader.ended) {
        at += hexconv::skipBetweenLines(reader, data + at, count - at);
        if (at >= count || reader.ended) break;
        reader.length = 0;
        bool complete = false;
        at += hexconv::takeLine(reader, data + at, count - at, &complete);
        if (hexconv::isChecksumLine(reader.line, reader.length)) ++reports;
    }
    return reports;
}

// A drive's files in byte order of their names (hidden ones aside, which
// no listing shows), a directory now and then, a label now and then. A
// hidden file is a host file whose name begins with a dot, which the host
// shows under an alias: on the FAT image the hidden file has that alias
// for its name.
Tree randomDrive(Random& r, int files, std::map<std::string, std::string>* hostNames) {
    std::vector<std::string> taken;
    std::vector<TreeEntry> entries;
    for (int i = 0; i < files; ++i) {
        std::string name = randomName(r, converterNames, taken);
        bool text = r.percent(50);
        uint8_t attributes = r.percent(10) ? dos::attrReadOnly | dos::attrArchive : dos::attrArchive;
        std::string content = text ? hexText(r) : randomBytes(r, randomLength(r));
        if (r.percent(8)) {
            std::string host = "." + name;
            for (char& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // The alias the host gives the name alone: its stem's first.
            dos::host::DirectoryNames names;
            std::vector<dos::host::DirectoryNames::Name> given;
            names.assign({host}, &given);
            std::string alias;
            dos::host::fromFcbName(given[0].fcb, &alias);
            std::string padded(given[0].fcb, 11);
            if (std::find(taken.begin(), taken.end(), padded) != taken.end()) continue;
            taken.push_back(padded);
            (*hostNames)[alias] = host;
            name = alias;
            attributes |= dos::attrHidden;
        }
        entries.push_back({name, attributes, content});
    }
    if (r.percent(10)) entries.push_back({randomName(r, converterNames, taken), dos::attrDirectory, {}});
    std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
    Tree tree;
    tree.entries = entries;
    if (r.percent(20)) {
        std::string label = "CONVERT" + std::to_string(r.below(100));
        tree.entries.insert(tree.entries.begin() + r.below(static_cast<uint32_t>(tree.entries.size() + 1)),
                            {label, dos::attrVolumeLabel, {}});
    }
    return tree;
}

// The names a user may type for a drive: its files and its directories.
// Not a hidden file's: the converter's listing does not show it.
struct DriveNames {
    std::vector<std::string> files;
    std::vector<bool> readOnly;
    std::vector<std::string> contents;
    std::vector<std::string> directories;
};

DriveNames namesOf(const Tree& t) {
    DriveNames n;
    for (const TreeEntry& e : t.entries) {
        if (e.isLabel()) continue;
        if (e.isDirectory()) {
            n.directories.push_back(e.path);
            continue;
        }
        if (e.attributes & dos::attrHidden) continue;
        n.files.push_back(e.path);
        n.readOnly.push_back(e.attributes & dos::attrReadOnly);
        n.contents.push_back(e.content);
    }
    return n;
}

// A name typed as a user types it: letters in either case, now and then
// a slip taken back with Backspace, an arrow key, or more than the field holds.
std::string typed(Random& r, const std::string& name) {
    std::string keys;
    bool slips = r.percent(30);
    for (char c : name) {
        if (slips && r.percent(15)) keys += std::string("\0", 1) + r.pick(std::string("\x48\x4B\x4D\x50\x3B\x53"));
        if (slips && r.percent(10)) keys += std::string(1, static_cast<char>('a' + r.below(26))) + "\b";
        keys += c >= 'A' && c <= 'Z' && r.percent(50) ? static_cast<char>(c + 32) : c;
    }
    if (name.size() == 14 && r.percent(20)) keys += std::string(r.between(1, 4), 'q');  // beyond what the field holds
    return keys + "\r";
}

// A typed name with its drive in front, as the name field makes it.
std::string withDrive(std::string name, char defaultDrive) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (name.size() < 2 || name[1] != ':') name = std::string(1, defaultDrive) + ":" + name;
    return name;
}

// The file a typed name reaches: its parts cut to 8 and 3 as DOS cuts them.
std::string canonical(const std::string& typedName, char defaultDrive) {
    std::string name = withDrive(typedName, defaultDrive);
    std::string rest = name.substr(2);
    size_t dot = rest.find('.');
    std::string base = rest.substr(0, std::min<size_t>(dot, 8));
    std::string type = dot == std::string::npos ? "" : rest.substr(dot + 1, 3);
    return name.substr(0, 2) + base + (type.empty() ? "" : "." + type);
}

struct Session {
    Random& r;
    DriveNames drives[2];
    char defaultDrive = 'B';
    int notFounds = 0;  // each costs DOSBox a pause of a second
    std::string keys;
    size_t written[2] = {0, 0};  // at most what the conversions write on each drive
    std::string leftOut;
    // After a write onto the drive with little room the run ends: a FAT
    // disk and a tmpfs take what is written in pieces of other sizes, and
    // what is left on them would no longer be the same.
    int smallDrive = -1;
    int fullRootDrive = -1;

    int index(char drive) const { return drive - 'A'; }
    DriveNames& current() { return drives[index(defaultDrive)]; }

    // A file of a drive, with or without its drive in front.
    std::string existingName(char drive, const std::string& name) {
        if (drive == defaultDrive && r.percent(70)) return name;
        return std::string(1, drive) + ":" + name;
    }

    // A new name that comes after every file of the drive: the grave
    // accent comes after every character its names hold.
    std::string newName(char drive) {
        const std::vector<std::string>& files = drives[index(drive)].files;
        auto last = [&](const std::string& n) {
            return std::all_of(files.begin(), files.end(), [&](const std::string& f) { return f < n; });
        };
        std::vector<std::string> taken;
        std::string name = randomName(r, converterNames, taken);
        if (last(name)) return name;
        size_t dot = std::min(name.find('.'), name.size());
        name = "`" + name.substr(0, std::min<size_t>(dot, 7)) + name.substr(dot);
        for (int i = 2; !last(name); ++i) name = "``" + std::to_string(i);
        return name;
    }

    // Adds a made file to a drive's names, or a replaced one's new content.
    void made(char drive, const std::string& name) {
        DriveNames& d = drives[index(drive)];
        auto at = std::find(d.files.begin(), d.files.end(), name);
        if (at == d.files.end()) {
            d.files.push_back(name);
            d.readOnly.push_back(false);
            d.contents.push_back("");
        }
    }

    // C or H from its key to its completion report; false when the run
    // ends in it (a failure report).
    bool conversion() {
        bool fromHex = r.percent(50);
        keys += fromHex ? (r.percent(50) ? 'c' : 'C') : (r.percent(50) ? 'h' : 'H');
        // The input: now and then a name that is not there first.
        if (notFounds == 0 && r.percent(15)) {
            // A name that is not there, nothing at all, or a directory's.
            ++notFounds;
            const std::vector<std::string>& directories = current().directories;
            if (!directories.empty() && r.percent(30))
                keys += typed(r, r.pick(directories));
            else
                keys += r.percent(30) ? std::string("\r") : typed(r, "NOSUCH.ONE");
        }
        char inputDrive = r.percent(80) ? defaultDrive : static_cast<char>('A' + 'B' - defaultDrive);
        DriveNames& in = drives[index(inputDrive)];
        if (in.files.empty()) {
            // Nothing to name there: a run that waits at the prompt until the keys run out.
            keys += typed(r, "NONE");
            return false;
        }
        size_t pick = r.below(static_cast<uint32_t>(in.files.size()));
        if (smallDrive >= 0 && r.percent(50)) {
            // The most to write onto the little room: for C the text of the
            // most digits, for H the largest file.
            auto weight = [fromHex](const std::string& c) {
                return fromHex ? static_cast<size_t>(std::count_if(
                                     c.begin(), c.end(),
                                     [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); }))
                               : c.size();
            };
            for (size_t k = 0; k < in.contents.size(); ++k)
                if (weight(in.contents[k]) > weight(in.contents[pick])) pick = k;
        }
        std::string input = in.files[pick];
        std::string inputContent = in.contents[pick];
        std::string inputTyped = existingName(inputDrive, input);
        // A name typed longer than 8 + 3 finds the file its parts are cut to.
        if (r.percent(8) && inputTyped.size() < 14) {
            size_t dot = inputTyped.find('.');
            size_t base = dot == std::string::npos ? inputTyped.size() : dot;
            size_t start = inputTyped.size() > 1 && inputTyped[1] == ':' ? 2 : 0;
            if (base - start == 8)
                inputTyped.insert(base, "Q");
            else if (dot != std::string::npos && inputTyped.size() - dot - 1 == 3)
                inputTyped += "Q";
        }
        keys += typed(r, inputTyped);

        // The output.
        int kind = r.below(100);
        char outputDrive = r.percent(85) ? defaultDrive : static_cast<char>('A' + 'B' - defaultDrive);
        if (smallDrive >= 0 && r.percent(70))
            outputDrive = static_cast<char>('A' + smallDrive);  // onto the little room
        std::string output;
        bool ends = false;
        if (kind < 55) {
            output = newName(outputDrive);
            ends = index(outputDrive) == fullRootDrive;  // no room for it there
            if (!ends) made(outputDrive, output);
            output = existingName(outputDrive, output);
        } else if (kind < 67 && !drives[index(outputDrive)].files.empty()) {
            DriveNames& out = drives[index(outputDrive)];
            size_t k = r.below(static_cast<uint32_t>(out.files.size()));
            ends = out.readOnly[k] || (outputDrive == inputDrive && out.files[k] == input);
            // DOSBox 0.74 does not give the clusters of a file it replaces
            // back; DOS and the host do, and a disk of little room shows it.
            if (index(outputDrive) == smallDrive && !ends)
                leftOut = "DOSBox 0.74 keeps the clusters of a file it replaces, which DOS gives back";
            // DOSBox 0.74 replaces a read-only file that DOS refuses to create
            // anew (the emulation refuses it as DOS does).
            if (out.readOnly[k] && !(outputDrive == inputDrive && out.files[k] == input))
                leftOut = "DOSBox 0.74 replaces a read-only file, which DOS refuses to create";
            output = existingName(outputDrive, out.files[k]);
        } else if (kind < 75) {
            output = r.percent(50) ? inputTyped : std::string(1, inputDrive) + ":" + input;
            ends = true;
        } else if (kind < 78 && !drives[index(outputDrive)].directories.empty()) {
            output = existingName(outputDrive, r.pick(drives[index(outputDrive)].directories));
            ends = true;
            leftOut = "DOSBox 0.74 makes a file beside a directory of its name, which DOS refuses to create";
        } else {
            // Names the converter or the system refuses, as DOS does; now
            // and then one DOSBox or the host takes otherwise.
            static const std::vector<std::string> refused = {".HEX",
                                                             "ABCDEFGHI.X",
                                                             "A.B.C",
                                                             "A\x1b"
                                                             "B",
                                                             "A\tB",
                                                             "Q:X.HEX",
                                                             "Y:X",
                                                             ":X",
                                                             "X\\Y",
                                                             "..",
                                                             "X.",
                                                             "X.HEXX",
                                                             "B:.X"};
            static const std::vector<std::string> otherwise = {"A+B.HEX", "A,B",     "A=B",   "{X}.HEX", "A;B",
                                                               "A\"B",    "A*.HEX",  "A?",    "LPT1",    "NUL.HEX",
                                                               "CON",     "A B.HEX", " X.HEX"};
            output = r.pick(r.percent(90) ? refused : otherwise);
            ends = true;  // most of them; a run that goes on is compared all the same
            std::string name = output.size() > 1 && output[1] == ':' ? output.substr(2) : output;
            std::string base = name.substr(0, name.find('.'));
            if (name.find(' ') != std::string::npos)
                leftOut =
                    "DOSBox 0.74 drops the blanks of a name; DOS keeps them in a name a program makes, the "
                    "emulation refuses them as its names do";
            // Folded as the name field folds them: "{" is "[".
            if (name.find_first_of("*?+,;=\"{}") != std::string::npos)
                leftOut = "DOSBox 0.74 makes files of names DOS refuses (wildcards, + , ; = [ ] \")";
            if (base == "LPT1" || base == "NUL" || base == "CON")
                leftOut = "the host refuses device names by design; DOS opens the device";
        }
        keys += typed(r, output);
        // DOS refuses a new file in a full root with "access denied", the
        // emulation too; DOSBox 0.74 with "path not found".
        std::string reached = canonical(output, defaultDrive);
        if ((reached[0] == 'A' || reached[0] == 'B') && index(reached[0]) == fullRootDrive &&
            std::find(drives[fullRootDrive].files.begin(), drives[fullRootDrive].files.end(), reached.substr(2)) ==
                drives[fullRootDrive].files.end())
            leftOut = "DOSBox 0.74 refuses a new file in a full root as \"path not found\", DOS as \"access denied\"";
        // The input named again in another spelling (its parts cut): the
        // emulation keeps the open input's sharing mode, as DOS with SHARE
        // does; DOSBox has no SHARE and replaces the input.
        if (canonical(output, defaultDrive) == canonical(inputTyped, defaultDrive) &&
            withDrive(output, defaultDrive) != withDrive(inputTyped, defaultDrive))
            leftOut =
                "the host keeps sharing modes as DOS with SHARE does; DOSBox has no SHARE and replaces the open input";
        written[index(outputDrive)] += 2 * inputContent.size() + 2048;
        if (ends) return false;
        if (index(outputDrive) == smallDrive) {
            int waits = fromHex ? checksumReports(inputContent) : 0;
            for (int i = 0; i <= waits; ++i) keys += '\r';
            return false;
        }
        int waits = fromHex ? checksumReports(inputContent) : 0;
        for (int i = 0; i <= waits; ++i) keys += r.pick(std::string("\r \rx1\x1b"));
        return true;
    }

    void run() {
        int steps = r.between(1, 5);
        for (int i = 0; i < steps; ++i) {
            int kind = r.below(100);
            if (kind < 45) {
                if (!conversion()) return;
            } else if (kind < 60) {
                keys += r.percent(50) ? 'd' : 'D';
                defaultDrive = defaultDrive == 'B' ? 'A' : 'B';
                if (current().files.empty()) return;  // "File not found": the run ends there
            } else if (kind < 72) {
                keys += r.percent(50) ? 'i' : 'I';
                keys += r.percent(20) ? std::string("\0\x3B", 2) : std::string(1, r.pick(std::string("\r x1")));
            } else if (kind < 80) {
                keys += "\x03";  // the break key, two keys to the converter
            } else {
                static const std::vector<std::string> others = {"\r", "\x1b", "1", " ", std::string("\0\x48", 2), "q"};
                keys += r.pick(others);
            }
        }
        // Most runs end where the keys run out, the screen as it stands.
        if (r.percent(25)) keys += r.percent(50) ? 'x' : 'X';
    }
};

ConverterCase converterCase(uint64_t seed) {
    Random r(caseSeed(seed, converterProgram));
    ConverterCase c{seed, {}, {}, {}, {}, r.percent(15) ? 40 : 80, -1, 0, -1, {}};
    for (int d = 0; d < 2; ++d) {
        int files = d == 1 && r.percent(4) ? 0 : r.between(d == 0 ? 0 : 1, 12);
        c.drives[d] = randomDrive(r, files, &c.hostNames[d]);
        c.sizes[d] = r.percent(80) ? DiskSize::floppy1440K : DiskSize::floppy360K;
    }
    int room = r.below(100);
    if (room < 10) {
        // A FAT disk counts in clusters of 2 KiB, a tmpfs in pages of 4 KiB:
        // its files take whole pages, and what is free is whole pages too.
        c.smallDrive = r.below(2);
        // Not none at all: DOSBox 0.74 takes every write of a new file onto
        // a disk without a free cluster for done, and keeps nothing of it.
        c.freeBytes = 4096 * r.between(1, 8);
        for (TreeEntry& e : c.drives[c.smallDrive].entries)
            if (!e.isDirectory() && !e.isLabel()) e.content.resize((e.content.size() + 4095) / 4096 * 4096, '\0');
    } else if (room < 15) {
        c.fullRootDrive = r.below(2);
        Tree& t = c.drives[c.fullRootDrive];
        std::vector<std::string> taken;
        for (const TreeEntry& e : t.entries) {
            char fcb[11];
            if (!e.isLabel() && dos::host::toFcbName(e.path, fcb)) taken.push_back(std::string(fcb, 11));
        }

        std::erase_if(t.entries, [](const TreeEntry& e) { return e.isLabel(); });
        while (t.entries.size() < static_cast<size_t>(rootSlots(c.sizes[c.fullRootDrive])))
            t.entries.push_back({randomName(r, converterNames, taken), dos::attrArchive, {}});
        std::sort(t.entries.begin(), t.entries.end(),
                  [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
    }
    Session s{r, {namesOf(c.drives[0]), namesOf(c.drives[1])}, 'B', 0, {}, {0, 0}, {}, c.smallDrive, c.fullRootDrive};
    if (!s.drives[1].files.empty()) s.run();
    c.keys = s.keys;
    // Two faults of DOSBox 0.74 decide the disks. Its FAT drives share one
    // cached sector of the allocation table, known by its number alone, so
    // that a write on one drive after a read of the other puts the other's
    // table there: one drive is a floppy, whose table begins at sector 1,
    // the other a hard disk, whose table begins behind its partition's
    // first track. And it writes an entry of a 12-bit table wrongly where
    // the entry crosses a sector boundary, the first at cluster 341,
    // cutting the chain of another file: the hard disk is the drive that
    // may fill more, and a floppy that may fill that far leaves the case
    // out.
    size_t bytes[2];
    for (int d = 0; d < 2; ++d) {
        bytes[d] = s.written[d];
        size_t cluster = testsupport::clusterBytes(c.sizes[d]);
        for (const TreeEntry& e : c.drives[d].entries) bytes[d] += (e.content.size() + cluster - 1) / cluster * cluster;
    }
    int hard = c.smallDrive >= 0      ? c.smallDrive
               : c.fullRootDrive >= 0 ? 1 - c.fullRootDrive
               : bytes[0] > bytes[1]  ? 0
                                      : 1;
    c.sizes[hard] = DiskSize::hard10M;
    if (c.leftOut.empty()) c.leftOut = s.leftOut;
    if (bytes[1 - hard] / testsupport::clusterBytes(c.sizes[1 - hard]) > 300)
        c.leftOut = "DOSBox 0.74 writes a 12-bit allocation table wrongly from cluster 341 on";
    return c;
}

// The files of a drive: name -> bytes, a read-only file marked " (read-only)".
using Files = std::map<std::string, std::string>;

// A file's drive, name and the attributes both machines can show.
std::string key(char drive, const std::string& name, uint8_t attributes) {
    return std::string(1, drive) + ":" + name + (attributes & dos::attrReadOnly ? " (read-only)" : "") +
           (attributes & dos::attrHidden ? " (hidden)" : "");
}

struct Outcome {
    int code = -1;
    std::string screen;
    Files files;
};

// A host folder's files as the machine shows them: a fresh volume's
// listing, DOS names and attributes, and the host files' bytes.
Files folderFiles(const std::string& folder, char drive) {
    Files files;
    dos::host::HostVolume volume(folder);
    uint16_t error;
    const dos::host::Listing* listing = volume.list("", &error);
    if (!listing) return files;
    for (const dos::host::Entry& found : listing->entries) {
        const dos::host::Entry& e = listing->details(found);
        if (e.attributes & dos::attrDirectory) continue;
        std::ifstream in(folder + "/" + std::string(e.hostName), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[key(drive, e.dosName(), e.attributes)] = bytes.str();
    }
    return files;
}

// A drive's host folder: a temporary directory, or a tmpfs of little room.
class Folder {
public:
    Folder(const ConverterCase& c, int d) {
        size_t entries = 1;  // the root
        size_t bytes = c.freeBytes;
        for (const TreeEntry& e : c.drives[d].entries) {
            entries += !e.isLabel();
            bytes += e.content.size();
        }
        if (d == c.smallDrive) disk_ = std::make_unique<testsupport::SmallDisk>(bytes);
        if (d == c.fullRootDrive)
            disk_ = std::make_unique<testsupport::SmallDisk>(bytes + (1 << 20), static_cast<int>(entries));
        if (!disk_) temp_ = std::make_unique<testsupport::TempTree>();
    }
    bool ready() const { return !disk_ || disk_->mounted(); }
    std::string path() const { return disk_ ? disk_->path() : temp_->path(); }

private:
    std::unique_ptr<testsupport::SmallDisk> disk_;
    std::unique_ptr<testsupport::TempTree> temp_;
};

Outcome onEmulation(const ConverterCase& c) {
    Folder folders[2] = {Folder(c, 0), Folder(c, 1)};
    Outcome o;
    for (int d = 0; d < 2; ++d) {
        if (!folders[d].ready()) {
            o.code = -2;  // no disk of that size to be had here
            return o;
        }
        for (const TreeEntry& e : c.drives[d].entries) {
            if (e.isLabel()) continue;
            std::string at = folders[d].path() + "/";
            if (e.isDirectory()) {
                std::filesystem::create_directory(at + e.path);
                continue;
            }
            auto hidden = c.hostNames[d].find(e.path);
            std::string host = at + (hidden == c.hostNames[d].end() ? e.path : hidden->second);
            std::ofstream(host, std::ios::binary) << e.content;
            if (e.attributes & dos::attrReadOnly) chmod(host.c_str(), 0444);
        }
    }
    dos::host::Machine& m = dos::host::resetMachine();
    for (int d = 0; d < 2; ++d) m.drives[d].volume = std::make_shared<dos::host::HostVolume>(folders[d].path());
    // C is current, as in DOSBox, where it is the batch's own folder.
    m.drives[2].volume = std::make_shared<dos::host::MemoryVolume>();
    m.currentDrive = 2;
    m.keyboard.script(c.keys);
    m.video.columns = c.columns;
    o.code = dos::host::runProgram([] { hexconv::runConverter(); });
    o.screen = m.video.screenText();
    for (int d = 0; d < 2; ++d) o.files.merge(folderFiles(folders[d].path(), static_cast<char>('A' + d)));
    return o;
}

Files imageFiles(const std::string& image, DiskSize size, char drive) {
    Files files;
    for (const TreeEntry& e : testsupport::readFatImage(image, size).entries)
        if (!e.isLabel() && !e.isDirectory()) files[key(drive, e.path, e.attributes)] = e.content;
    return files;
}

// DOSBox 0.74 takes an output name of the drive alone ("B:") and makes an
// empty file whose name is whatever its buffer held: a file the emulation
// did not make, of no bytes, whose name holds a code no name typed here has.
bool madeOfNoName(const Files& host, const Files& dos) {
    for (const auto& [name, bytes] : dos) {
        if (!bytes.empty() || host.count(name)) continue;
        if (std::any_of(name.begin(), name.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 128 || static_cast<unsigned char>(c) < 32;
            }))
            return true;
    }
    return false;
}

// Whether a colon was typed that follows no letter key: one that no drive
// letter comes before.
bool typesALoneColon(const std::string& keys) {
    bool afterLetter = false;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == 0 && i + 1 < keys.size()) {
            ++i;  // an extended key
            afterLetter = false;
            continue;
        }
        if (keys[i] == ':' && !afterLetter) return true;
        afterLetter = std::isalpha(static_cast<unsigned char>(keys[i])) != 0;
    }
    return false;
}

// DOSBox-X takes a name typed as ":X" for X on the current drive and
// makes it. Takes the files it may have made so, empty and not the
// emulation's, out of `dos` when a name typed held such a colon.
bool dropMadeOfAColonName(const Files& host, Files& dos, const std::string& keys) {
    if (!typesALoneColon(keys)) return false;
    bool dropped = false;
    for (auto it = dos.begin(); it != dos.end();) {
        if (it->second.empty() && !host.count(it->first)) {
            it = dos.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    return dropped;
}

std::string describeFiles(const Files& files) {
    std::string text;
    for (const auto& [name, bytes] : files) text += name + ": " + std::to_string(bytes.size()) + " bytes\n";
    return text;
}

std::string reproduction(const ConverterCase& c) {
    std::ostringstream text;
    for (int d = 0; d < 2; ++d) {
        text << "    drive " << static_cast<char>('A' + d) << ": " << describeSize(c.sizes[d]);
        if (d == c.smallDrive) text << ", " << c.freeBytes << " bytes free";
        if (d == c.fullRootDrive) text << ", its root full";
        text << "\n    " << describeTree(c.drives[d]) << "\n";
    }
    text << "    keys: " << quoted(c.keys) << ", " << c.columns << " columns\n";
    return text.str();
}

// Whether the emulation does what DOSBox-X did once no file is hidden or
// system: then the run differs only as far as DOSBox-X's search does.
bool listsHiddenAndSystem(const ConverterCase& c, const testsupport::DosOutcome& dos, const Files& dosFiles) {
    ConverterCase visible = c;
    bool any = false;
    for (int d = 0; d < 2; ++d) {
        for (TreeEntry& e : visible.drives[d].entries) {
            if (e.isDirectory() || e.isLabel() || !(e.attributes & (dos::attrHidden | dos::attrSystem))) continue;
            e.attributes &= static_cast<uint8_t>(~(dos::attrHidden | dos::attrSystem));
            visible.hostNames[d].erase(e.path);
            any = true;
        }
    }
    if (!any) return false;
    Outcome host = onEmulation(visible);
    auto unhidden = [](const Files& files) {
        Files out;
        for (const auto& [name, bytes] : files) {
            std::string plain = name;
            if (size_t at = plain.find(" (hidden)"); at != std::string::npos) plain.erase(at, 9);
            out[plain] = bytes;
        }
        return out;
    };
    return host.code == dos.code && host.screen == dos.screen && unhidden(host.files) == unhidden(dosFiles);
}

// Each case on both machines, the DOSBox side in batches.
std::vector<Verdict> judge(const std::vector<ConverterCase>& cases, std::string* log) {
    std::vector<std::string> failures(cases.size());  // why no image could be made
    std::vector<Files> left(cases.size());            // the files the run left on the images
    std::vector<testsupport::DosOutcome> outcomes(cases.size());
    auto image = [](size_t i, int d) {
        return std::string(1, static_cast<char>('A' + d)) + std::to_string(i) + ".IMG";
    };
    runInDosbox(
        cases.size(),
        [&](testsupport::DosBatch& batch, size_t i) {
            testsupport::DosCase run{.command = "HEXCONV.COM", .keys = cases[i].keys, .columns = cases[i].columns};
            for (int d = 0; d < 2; ++d) {
                try {
                    std::optional<uint32_t> free;
                    if (d == cases[i].smallDrive) free = cases[i].freeBytes;
                    testsupport::makeFatImage(cases[i].drives[d], batch.onC(image(i, d)), cases[i].sizes[d], free);
                } catch (const std::exception& e) {
                    failures[i] = e.what();
                }
                char letter = static_cast<char>('A' + d);
                run.disks.push_back(
                    {letter, testsupport::mountCommand(letter, "C:\\" + image(i, d), cases[i].sizes[d])});
            }
            return run;
        },
        [&](testsupport::DosBatch& batch, size_t i, const testsupport::DosOutcome& o) {
            outcomes[i] = o;
            if (!failures[i].empty() || !o.ran) return;
            for (int d = 0; d < 2; ++d)
                left[i].merge(imageFiles(batch.onC(image(i, d)), cases[i].sizes[d], static_cast<char>('A' + d)));
        },
        3, log);

    std::vector<Verdict> verdicts(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const ConverterCase& c = cases[i];
        const testsupport::DosOutcome& dos = outcomes[i];
        if (!c.leftOut.empty()) {
            verdicts[i].leftOut = c.leftOut;
            continue;
        }
        std::string& what = verdicts[i].what;
        bool madeOfAColon = false;
        if (!failures[i].empty()) {
            what = "  no FAT image could be made of the drives: " + failures[i] + "\n";
        } else if (!dos.ran) {
            what = "  DOSBox gave no outcome\n";
        } else {
            Outcome host = onEmulation(c);
            if (host.code == -2) {
                verdicts[i].leftOut = "a host disk of a given size is a tmpfs, which only root may mount";
                continue;
            }
            Files& dosFiles = left[i];
            if (campaignEmulator() == testsupport::Emulator::dosboxX &&
                dropMadeOfAColonName(host.files, dosFiles, c.keys))
                madeOfAColon = true;
            if (madeOfNoName(host.files, dosFiles)) {
                verdicts[i].leftOut = "DOSBox 0.74 makes a file of no name (an empty name typed), which DOS refuses";
                continue;
            }
            what += codeDifference(host.code, dos.code);
            if (!dos.vectorsKept) what += "  DOSBox: the break and disk-error vectors were not given back\n";
            what += partDifference("screen", host.screen, dos.screen);
            if (host.files != dosFiles) {
                what += partDifference("files", describeFiles(host.files), describeFiles(dosFiles));
                for (const auto& [name, bytes] : host.files) {
                    auto other = dosFiles.find(name);
                    if (other != dosFiles.end() && other->second != bytes)
                        what += partDifference(name, bytes, other->second);
                }
            }
        }
        if (!what.empty() && campaignEmulator() == testsupport::Emulator::dosboxX &&
            listsHiddenAndSystem(c, dos, left[i])) {
            what.clear();
            verdicts[i].leftOut = "DOSBox-X's find first returns hidden and system files on a FAT image";
        }
        if (what.empty() && madeOfAColon)
            verdicts[i].leftOut =
                "DOSBox-X makes a file of a name typed with a colon before it (\":X\"), which DOS refuses";
        if (showEveryCase())
            std::fprintf(stderr, "hexconv seed %llu: code %d, keys %s\n%s\n", static_cast<unsigned long long>(c.seed),
                         dos.code, quoted(c.keys).c_str(), dos.screen.c_str());
    }
    return verdicts;
}

// The case with the fewest of its drives' entries that still differs: the
// parts are the entries of A, then those of B.
ConverterCase reduced(const ConverterCase& c, std::string* log) {
    auto withParts = [](const ConverterCase& k, const std::vector<size_t>& parts) {
        ConverterCase r = k;
        size_t onA = k.drives[0].entries.size();
        std::vector<size_t> kept[2];
        for (size_t p : parts) kept[p < onA ? 0 : 1].push_back(p < onA ? p : p - onA);
        for (int d = 0; d < 2; ++d) r.drives[d] = treeOf(k.drives[d], kept[d]);
        return r;
    };
    return reducedCase(c, c.drives[0].entries.size() + c.drives[1].entries.size(), withParts, judge, log);
}

}  // namespace

Campaign runConverterCases(const std::vector<uint64_t>& seeds) {
    std::vector<ConverterCase> cases;
    for (uint64_t s : seeds) cases.push_back(converterCase(s));
    return campaignOf("hexconv", cases, judge, reduced, reproduction);
}

}  // namespace differential

// The finder's generated cases: a random tree as drive D and the keys of
// a user at the drive prompt and the pattern entry. The emulation takes the
// tree as a memory volume in-process; DOSBox as a FAT image made from it.
// Compared: the return code, all that was written, and the image, which
// the finder never writes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "differential/campaign.h"
#include "differential/random_tree.h"
#include "dos/host/machine.h"
#include "subdirs/finder.h"
#include "testsupport/dosbox.h"

namespace differential {

using testsupport::Tree;
using testsupport::TreeEntry;

namespace {

constexpr uint64_t finderProgram = 1;

struct FinderCase {
    uint64_t seed;
    RandomDisk disk;
    std::string keys;
};

// Letters of drives that do not exist on either machine (C and Z are the
// DOSBox batch's own and DOSBox's).
const std::string missingDrives = "abefghjkmnpqrstuvwxyABEFQXY";

// The name of an ordinary file of the tree made into a pattern a user
// might type: letters in either case, '?' for some characters, '*' for a
// part; or a pattern of the user's own.
std::string patternFor(Random& r, const Tree& tree) {
    // Mostly names the walk can find: ordinary files in directories it enters.
    std::vector<std::string> entered = {""}, names, found;
    for (const TreeEntry& e : tree.entries) {
        std::string name = e.path.substr(e.path.rfind('\\') + 1);
        std::string parent = e.path.size() > name.size() ? e.path.substr(0, e.path.size() - name.size() - 1) : "";
        bool inEntered = std::find(entered.begin(), entered.end(), parent) != entered.end();
        if (e.isLabel()) continue;
        if (e.isDirectory()) {
            if (inEntered && e.attributes == dos::attrDirectory && name.find('.') == std::string::npos)
                entered.push_back(e.path);
            continue;
        }
        names.push_back(name);
        if (inEntered && !(e.attributes & (dos::attrHidden | dos::attrSystem))) found.push_back(name);
    }
    if (!found.empty() && r.percent(70)) names = found;
    if (names.empty() || r.percent(15)) {
        static const std::vector<std::string> common = {"*.*",  "*",   "*.", "?",    "????????.???", "*.TXT",
                                                        "A*.*", "*.?", "Z*", "_*.*", "*.$$$",        "!*"};
        return r.pick(common);
    }
    std::string name = r.pick(names);
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot), type = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto vary = [&](std::string part) {
        for (char& c : part) {
            if (static_cast<unsigned char>(c) >= 128 || r.percent(15))
                c = '?';
            else if (c >= 'A' && c <= 'Z' && r.percent(40))
                c = static_cast<char>(c + 32);
        }
        if (r.percent(15)) part = part.substr(0, r.below(static_cast<uint32_t>(part.size()) + 1)) + "*";
        return part;
    };
    base = vary(base);
    int form = r.below(10);
    if (form < 2) return base + ".*";
    if (form < 3) return "*." + vary(type);
    if (type.empty() && r.percent(50)) return base;
    return base + "." + vary(type);
}

// Keys that are not part of the pattern: refused characters, keys without
// a character code, codes above 127, control codes.
std::string strayKey(Random& r) {
    switch (r.below(6)) {
        case 0:
            return std::string(1, r.pick(std::string(" \"'+,/:;<=>[]|`\x7F")));
        case 1:
            return std::string("\0", 1) + r.pick(std::string("\x3B\x48\x4B\x4D\x50\x47\x4F\x53\x85"));
        case 2:
            return std::string(1, static_cast<char>(r.between(128, 255)));
        case 3:
            return std::string(1, static_cast<char>(r.pick(std::string("\x01\x03\x09\x0A\x1A\x1F"))));
        case 4:
            return "\\";
        default:
            return ".";
    }
}

std::string finderKeys(Random& r, const Tree& tree) {
    std::string keys;
    int kind = r.below(100);
    if (kind < 80) {
        keys += r.percent(50) ? 'd' : 'D';
    } else if (kind < 88) {
        keys += r.pick(missingDrives);
    } else {
        // Keys that end the program at the drive prompt, and the five
        // drive numbers after Z.
        static const std::vector<std::string> others = {"\x1b", "\r", "1",    " ",    std::string("\0\x3B", 2),
                                                        "\x85", "[",  "{",    "\\",   "]",
                                                        "^",    "_",  "\x7F", "\x03", "@"};
        keys += r.pick(others);
    }
    if (r.percent(8)) keys += '\r';  // Enter before any character beeps
    std::string pattern = patternFor(r, tree);
    // Typed straight on, or with slips: stray keys, characters taken back.
    int slips = r.percent(50) ? 0 : r.between(3, 15);
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (r.percent(slips)) keys += strayKey(r);
        if (r.percent(slips)) {
            // A character and Backspace over it, or over the dot.
            keys += r.percent(50) ? pattern.substr(i, 1) : std::string(1, static_cast<char>('A' + r.below(26)));
            keys += '\b';
            if (r.percent(30)) keys += "\b";
        }
        keys += pattern[i];
    }
    if (r.percent(slips))
        keys += std::string(r.between(1, 6), static_cast<char>('A' + r.below(26)));  // beyond the part
    int end = r.below(100);
    if (end < 85) {
        keys += '\r';
    } else if (end < 92) {
        keys += '\x1b';
    }  // else the keys run out
    return keys;
}

FinderCase finderCase(uint64_t seed) {
    Random r(caseSeed(seed, finderProgram));
    FinderCase c{seed, randomDisk(r, TreeRules{}), {}};
    c.keys = finderKeys(r, c.disk.tree);
    return c;
}

struct Outcome {
    int code = -1;
    std::string output;
    std::string failure;  // the emulation refused the case
};

Outcome onEmulation(const FinderCase& c) {
    Outcome o;
    dos::host::Machine& m = dos::host::resetMachine();
    auto volume = std::make_shared<dos::host::MemoryVolume>();
    try {
        testsupport::fillMemoryVolume(c.disk.tree, *volume);
    } catch (const std::exception& e) {
        o.failure = e.what();
        return o;
    }
    m.drives[3].volume = volume;
    m.drives[2].volume = std::make_shared<dos::host::MemoryVolume>();
    m.currentDrive = 2;
    m.keyboard.script(c.keys);
    o.code = dos::host::runProgram([] { subdirs::runFinder(); });
    o.output = m.output.captured;
    return o;
}

// DOSBox 0.74 cannot make a directory whose name holds a code above 127
// the current one (its FAT drive answers "path not found"); DOS can. A case
// whose walk would enter one is left out: the emulation goes on as DOS does.
bool walkEntersAHighCodeName(const Tree& tree) {
    std::vector<std::string> entered = {""};
    for (const TreeEntry& e : tree.entries) {
        if (e.attributes != dos::attrDirectory) continue;
        std::string name = e.path.substr(e.path.rfind('\\') + 1);
        std::string parent = e.path.size() > name.size() ? e.path.substr(0, e.path.size() - name.size() - 1) : "";
        if (name.find('.') != std::string::npos) continue;
        if (std::find(entered.begin(), entered.end(), parent) == entered.end()) continue;
        if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; }))
            return true;
        entered.push_back(e.path);
    }
    return false;
}

// Whether the emulation writes what DOSBox-X did once the tree's files
// are neither hidden nor system: then the walk differs only as far as
// DOSBox-X's search does.
bool findsHiddenAndSystem(const FinderCase& c, const testsupport::DosOutcome& dos) {
    FinderCase visible = c;
    bool any = false;
    for (TreeEntry& e : visible.disk.tree.entries) {
        if (e.isDirectory() || e.isLabel() || !(e.attributes & (dos::attrHidden | dos::attrSystem))) continue;
        e.attributes &= static_cast<uint8_t>(~(dos::attrHidden | dos::attrSystem));
        any = true;
    }
    if (!any) return false;
    Outcome host = onEmulation(visible);
    return host.failure.empty() && host.code == dos.code && host.output == dos.out;
}

// An image's bytes in short (FNV-1a), read a piece at a time: images are
// kept on disk, not in memory.
uint64_t digestOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t digest = 0xCBF29CE484222325ull;
    char piece[65536];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            digest = (digest ^ static_cast<unsigned char>(piece[i])) * 0x100000001B3ull;
    }
    return digest;
}

std::string reproduction(const FinderCase& c) {
    std::ostringstream text;
    text << "    drive D: " << describeSize(c.disk.size);
    if (c.disk.freeBytes) text << ", " << *c.disk.freeBytes << " bytes free";
    text << "\n    " << describeTree(c.disk.tree) << "\n    keys: " << quoted(c.keys) << "\n";
    return text.str();
}

// Each case on both machines, the DOSBox side in batches.
std::vector<Verdict> judge(const std::vector<FinderCase>& cases, std::string* log) {
    std::vector<std::string> failures(cases.size());  // why no image could be made
    std::vector<uint64_t> before(cases.size()), after(cases.size());
    std::vector<testsupport::DosOutcome> outcomes(cases.size());
    auto image = [](size_t i) { return "F" + std::to_string(i) + ".IMG"; };
    runInDosbox(
        cases.size(),
        [&](testsupport::DosBatch& batch, size_t i) {
            try {
                testsupport::makeFatImage(cases[i].disk.tree, batch.onC(image(i)), cases[i].disk.size,
                                          cases[i].disk.freeBytes);
                before[i] = digestOf(batch.onC(image(i)));
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
            return testsupport::DosCase{
                .command = "SUBDIRS.COM",
                .keys = cases[i].keys,
                .disks = {{'D', testsupport::mountCommand('D', "C:\\" + image(i), cases[i].disk.size)}}};
        },
        [&](testsupport::DosBatch& batch, size_t i, const testsupport::DosOutcome& o) {
            outcomes[i] = o;
            after[i] = digestOf(batch.onC(image(i)));
        },
        1, log);

    std::vector<Verdict> verdicts(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const FinderCase& c = cases[i];
        if (campaignEmulator() == testsupport::Emulator::dosbox && walkEntersAHighCodeName(c.disk.tree)) {
            verdicts[i].leftOut = "DOSBox 0.74 selects no directory whose name holds a code above 127";
            continue;
        }
        Outcome host = onEmulation(c);
        const testsupport::DosOutcome& dos = outcomes[i];
        std::string& what = verdicts[i].what;
        if (!failures[i].empty()) {
            what = "  no FAT image could be made of the tree: " + failures[i] + "\n";
        } else if (!host.failure.empty()) {
            what = "  the emulation refused the tree: " + host.failure + "\n";
        } else if (!dos.ran) {
            what = "  DOSBox gave no outcome\n";
        } else {
            what += codeDifference(host.code, dos.code);
            what += partDifference("output", host.output, dos.out);
            if (after[i] != before[i]) what += "  DOSBox changed the image\n";
            if (!what.empty() && campaignEmulator() == testsupport::Emulator::dosboxX && after[i] == before[i] &&
                findsHiddenAndSystem(c, dos)) {
                what.clear();
                verdicts[i].leftOut = "DOSBox-X's find first returns hidden and system files on a FAT image";
            }
        }
        if (showEveryCase())
            std::fprintf(stderr, "subdirs seed %llu: code %d, keys %s\n%s\n", static_cast<unsigned long long>(c.seed),
                         dos.code, quoted(c.keys).c_str(), dos.out.c_str());
    }
    return verdicts;
}

// The case with the fewest of its tree's entries that still differs.
FinderCase reduced(const FinderCase& c, std::string* log) {
    auto withParts = [](const FinderCase& k, const std::vector<size_t>& kept) {
        FinderCase r = k;
        r.disk.tree = treeOf(k.disk.tree, kept);
        return r;
    };
    return reducedCase(c, c.disk.tree.entries.size(), withParts, judge, log);
}

}  // namespace

Campaign runFinderCases(const std::vector<uint64_t>& seeds) {
    std::vector<FinderCase> cases;
    for (uint64_t s : seeds) cases.push_back(finderCase(s));
    return campaignOf("subdirs", cases, judge, reduced, reproduction);
}

}  // namespace differential

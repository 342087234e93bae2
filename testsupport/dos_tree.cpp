#include "testsupport/dos_tree.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "dos/cp437.h"
#include "dos/host/names.h"
#include "dos/host/volume.h"
#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"

namespace fs = std::filesystem;

namespace testsupport {

Tree& Tree::file(const std::string& path, const std::string& content, uint8_t attributes) {
    if (attributes & (dos::attrDirectory | dos::attrVolumeLabel))
        throw std::invalid_argument("a file with the attributes of a directory or a label: " + path);
    entries.push_back({path, attributes, content});
    return *this;
}

Tree& Tree::directory(const std::string& path, uint8_t extraAttributes) {
    entries.push_back({path, static_cast<uint8_t>(dos::attrDirectory | extraAttributes), {}});
    return *this;
}

Tree& Tree::label(const std::string& text) {
    if (text.empty() || text.size() > 11) throw std::invalid_argument("a label of 1 to 11 characters: " + text);
    entries.push_back({text, dos::attrVolumeLabel, {}});
    return *this;
}

void fillMemoryVolume(const Tree& tree, dos::host::MemoryVolume& volume) {
    for (const TreeEntry& e : tree.entries) {
        if (e.isLabel())
            volume.setLabel(e.path);
        else if (e.isDirectory())
            volume.addDirectory(e.path, e.attributes);
        else
            volume.addFile(e.path, e.attributes, static_cast<uint32_t>(e.content.size()));
    }
}

namespace {

struct Geometry {
    uint32_t cylinders, heads, sectors;
    bool hardDisk;
    // mkfs.fat's options beyond the geometry
    const char* fatBits;
    const char* media;
    const char* rootEntries;
    const char* clusterSectors;
};

Geometry geometryOf(DiskSize size) {
    switch (size) {
        case DiskSize::floppy360K:
            return {40, 2, 9, false, "12", "0xFD", "112", "2"};
        case DiskSize::floppy1440K:
            return {80, 2, 18, false, "12", "0xF0", "224", "1"};
        case DiskSize::hard10M:
            return {20, 16, 63, true, "16", "0xF8", "512", "4"};
        case DiskSize::hard32M:
            return {65, 16, 63, true, "16", "0xF8", "512", "4"};
    }
    throw std::invalid_argument("no such disk size");
}

constexpr uint32_t sectorBytes = 512;

uint32_t totalSectors(const Geometry& g) { return g.cylinders * g.heads * g.sectors; }
// A hard disk's partition begins on the second track, where FDISK puts it.
uint32_t partitionStart(const Geometry& g) { return g.hardDisk ? g.sectors : 0; }

std::string runTool(const std::string& name, const std::vector<std::string>& args) {
    std::string program = findProgram(name);
    if (program.empty()) throw std::runtime_error(name + " is not installed");
    TempTree home;  // no ~/.mtoolsrc of anyone's
    RunOptions options;
    options.args = args;
    options.env = {{"HOME", home.path()},
                   {"MTOOLSRC", "/dev/null"},
                   {"MTOOLS_SKIP_CHECK", "1"},
                   {"MTOOLS_NO_VFAT", "1"},
                   {"LC_ALL", "C.UTF-8"}};  // names with codes above 127 given as their glyphs
    RunResult r = run(program, "", options);
    if (r.status != 0 || r.timedOut) {
        std::string command = name;
        for (const std::string& a : args) command += " " + a;
        throw std::runtime_error(command + " failed (" + std::to_string(r.status) + "): " + r.err + r.out);
    }
    return r.out;
}

// "DOS\UTIL\A.TXT" as mtools names it on the image.
std::string onImage(const std::string& dosPath) {
    std::string p = "::/" + dosPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

void put(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Cylinder, head and sector of a sector number, as a partition entry holds them.
void putChs(std::vector<uint8_t>& bytes, size_t at, const Geometry& g, uint32_t sector) {
    uint32_t cylinder = sector / (g.heads * g.sectors);
    uint32_t head = sector / g.sectors % g.heads;
    uint32_t inTrack = sector % g.sectors + 1;
    bytes[at] = static_cast<uint8_t>(head);
    bytes[at + 1] = static_cast<uint8_t>(inTrack | (cylinder >> 8 & 3) << 6);
    bytes[at + 2] = static_cast<uint8_t>(cylinder);
}

// A partition table of one active FAT16 partition from the second track to
// the end of the disk, and no boot code.
void writePartitionTable(const std::string& path, const Geometry& g) {
    std::vector<uint8_t> mbr(sectorBytes);
    uint32_t start = partitionStart(g), end = totalSectors(g) - 1;
    size_t entry = 446;
    mbr[entry] = 0x80;
    putChs(mbr, entry + 1, g, start);
    mbr[entry + 4] = 0x04;  // FAT16 of fewer than 65536 sectors
    putChs(mbr, entry + 5, g, end);
    put(mbr, entry + 8, start, 4);
    put(mbr, entry + 12, end + 1 - start, 4);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(mbr.data()), mbr.size());
    if (!f) throw std::runtime_error("cannot write the partition table of " + path);
}

uint32_t get(const std::vector<uint8_t>& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

// One file allocation table, as the image holds it.
struct Fat {
    std::vector<uint8_t> bytes;
    bool twelveBit;

    uint32_t entry(uint32_t cluster) const {
        if (!twelveBit) return get(bytes, cluster * 2, 2);
        uint32_t pair = get(bytes, cluster * 3 / 2, 2);
        return cluster & 1 ? pair >> 4 : pair & 0xFFF;
    }
    void mark(uint32_t cluster, uint32_t value) {
        if (!twelveBit) return put(bytes, cluster * 2, value, 2);
        size_t at = cluster * 3 / 2;
        uint32_t pair = get(bytes, at, 2);
        pair = cluster & 1 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
        put(bytes, at, pair, 2);
    }
};

// Where the parts of a FAT file system lie, from its boot sector.
struct FatLayout {
    uint64_t base;  // the file system's first byte in the image
    uint32_t bytesPerSector, reserved, fats, fatSectors, rootEntries, rootStart, dataStart, clusters, clusterSectors,
        clusterSize;

    FatLayout(std::fstream& f, const Geometry& g) {
        base = uint64_t{partitionStart(g)} * sectorBytes;
        std::vector<uint8_t> boot(sectorBytes);
        f.seekg(base);
        f.read(reinterpret_cast<char*>(boot.data()), boot.size());
        if (!f) throw std::runtime_error("cannot read the boot sector");
        bytesPerSector = get(boot, 11, 2);
        uint32_t perCluster = boot[13];
        reserved = get(boot, 14, 2);
        fats = boot[16];
        rootEntries = get(boot, 17, 2);
        fatSectors = get(boot, 22, 2);
        uint32_t sectors = get(boot, 19, 2) ? get(boot, 19, 2) : get(boot, 32, 4);
        rootStart = reserved + fats * fatSectors;
        dataStart = rootStart + (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
        clusters = (sectors - dataStart) / perCluster;
        clusterSectors = perCluster;
        clusterSize = perCluster * bytesPerSector;
    }
    uint64_t at(uint32_t sector) const { return base + uint64_t{sector} * bytesPerSector; }
};

// Reads the image's allocation table, lets `edit` change it, and writes
// every copy of it back.
template <typename Edit>
void editFat(const std::string& path, const Geometry& g, Edit edit) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    FatLayout layout(f, g);
    Fat fat{std::vector<uint8_t>(layout.fatSectors * layout.bytesPerSector), layout.clusters < 4085};
    f.seekg(layout.at(layout.reserved));
    f.read(reinterpret_cast<char*>(fat.bytes.data()), fat.bytes.size());
    edit(layout, fat);
    for (uint32_t copy = 0; copy < layout.fats; ++copy) {
        f.seekp(layout.at(layout.reserved + copy * layout.fatSectors));
        f.write(reinterpret_cast<const char*>(fat.bytes.data()), fat.bytes.size());
    }
    if (!f) throw std::runtime_error("cannot write the allocation tables of " + path);
}

uint32_t badCluster(const Fat& fat) { return fat.twelveBit ? 0xFF7 : 0xFFF7; }

// Marks free clusters bad, from the last one down, until `freeBytes` are
// left free; every copy of the table is written.
void limitFreeSpace(const std::string& path, const Geometry& g, uint32_t freeBytes) {
    editFat(path, g, [&](const FatLayout& layout, Fat& fat) {
        if (freeBytes % layout.clusterSize) throw std::invalid_argument("free bytes not a whole number of clusters");
        uint32_t free = 0;
        for (uint32_t c = 2; c < layout.clusters + 2; ++c) free += fat.entry(c) == 0;
        if (uint64_t{free} * layout.clusterSize < freeBytes)
            throw std::runtime_error("the tree leaves fewer free bytes than asked for");
        for (uint32_t c = layout.clusters + 1; c >= 2 && free * layout.clusterSize > freeBytes; --c) {
            if (fat.entry(c) != 0) continue;
            fat.mark(c, badCluster(fat));
            --free;
        }
    });
}

}  // namespace

uint32_t clusterBytes(DiskSize size) { return std::stoul(geometryOf(size).clusterSectors) * sectorBytes; }

std::string mtoolsImage(const std::string& path, DiskSize size) {
    Geometry g = geometryOf(size);
    if (!g.hardDisk) return path;
    return path + "@@" + std::to_string(uint64_t{partitionStart(g)} * sectorBytes);
}

std::string mtools(const std::string& command, const std::vector<std::string>& args) { return runTool(command, args); }

namespace {

// A DOS name as mtools takes it on its command line, in UTF-8: the code
// page 437 glyph of each code above 127 (mtools turns it back into the code).
std::string utf8Name(const std::string& dos) {
    std::string text;
    for (unsigned char c : dos) {
        char glyph[3];
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text.append(glyph, static_cast<size_t>(dos::cp437Utf8(c, glyph)));
        }
    }
    return text;
}

std::string parentOf(const std::string& path) {
    size_t cut = path.rfind('\\');
    return cut == std::string::npos ? "" : path.substr(0, cut);
}

std::string leafOf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

}  // namespace

void makeFatImage(const Tree& tree, const std::string& path, DiskSize size, std::optional<uint32_t> freeBytes) {
    Geometry g = geometryOf(size);
    for (const TreeEntry& e : tree.entries) {
        if (e.isLabel()) continue;
        char fcbName[11];
        if (!dos::host::toFcbName(leafOf(e.path), fcbName)) throw std::invalid_argument("not an 8+3 name: " + e.path);
    }
    fs::remove(path);
    { std::ofstream create(path, std::ios::binary); }
    fs::resize_file(path, uint64_t{totalSectors(g)} * sectorBytes);
    if (g.hardDisk) writePartitionTable(path, g);
    uint32_t fsSectors = totalSectors(g) - partitionStart(g);
    runTool("mkfs.fat",
            {"-F", g.fatBits, "-f", "2", "-M", g.media, "-r", g.rootEntries, "-s", g.clusterSectors, "-g",
             std::to_string(g.heads) + "/" + std::to_string(g.sectors), "-h", std::to_string(partitionStart(g)),
             "--offset", std::to_string(partitionStart(g)), "--invariant", path, std::to_string(fsSectors / 2)});

    // DOSBox 0.74 reads on past a root whose every slot is taken, into the
    // first cluster: that one is kept empty (marked bad), so that it finds
    // the root's end there.
    size_t rootEntries = 0;
    for (const TreeEntry& e : tree.entries) rootEntries += e.isLabel() || e.path.find('\\') == std::string::npos;
    if (rootEntries == std::stoul(g.rootEntries))
        editFat(path, g, [](const FatLayout&, Fat& fat) { fat.mark(2, badCluster(fat)); });

    // Entries are made in the tree's order, so each goes to the next free
    // slot of its directory: a run of directories in one call of mmd, a run
    // of files of one directory in one call of mcopy (both take their
    // arguments in order). Attributes are set once all exist, one call for
    // each combination.
    std::string image = mtoolsImage(path, size);
    TempTree contents;
    int batches = 0;
    const std::vector<TreeEntry>& entries = tree.entries;
    for (size_t i = 0; i < entries.size();) {
        const TreeEntry& e = entries[i];
        std::vector<std::string> args = {"-i", image};
        if (e.isLabel()) {
            runTool("mlabel", {"-i", image, "::" + utf8Name(e.path)});
            ++i;
        } else if (e.isDirectory()) {
            for (; i < entries.size() && entries[i].isDirectory(); ++i)
                args.push_back(onImage(utf8Name(entries[i].path)));
            runTool("mmd", args);
        } else {
            std::string folder = "b" + std::to_string(batches++);
            std::string parent = parentOf(e.path);
            for (; i < entries.size() && !entries[i].isDirectory() && !entries[i].isLabel() &&
                   parentOf(entries[i].path) == parent;
                 ++i) {
                std::string host = folder + "/" + utf8Name(leafOf(entries[i].path));
                contents.file(host, entries[i].content);
                args.push_back(contents / host);
            }
            args.push_back(onImage(utf8Name(parent)) + (parent.empty() ? "" : "/"));
            runTool("mcopy", args);
        }
    }
    std::map<std::string, std::vector<std::string>> byFlags;
    for (const TreeEntry& e : entries) {
        if (e.isLabel()) continue;
        auto flag = [&](uint8_t bit, const char* letter) {
            return (e.attributes & bit ? "+" : "-") + std::string(letter);
        };
        std::string flags = flag(dos::attrReadOnly, "r") + " " + flag(dos::attrHidden, "h") + " " +
                            flag(dos::attrSystem, "s") + " " + flag(dos::attrArchive, "a");
        byFlags[flags].push_back(onImage(utf8Name(e.path)));
    }
    for (auto& [flags, paths] : byFlags) {
        std::vector<std::string> args = {"-i", image};
        std::istringstream words(flags);
        for (std::string w; words >> w;) args.push_back(w);
        args.insert(args.end(), paths.begin(), paths.end());
        runTool("mattrib", args);
    }
    if (freeBytes) limitFreeSpace(path, g, *freeBytes);
    // mtools turns some names into others (lower-case letters of the code
    // page into capitals, some codes into '_'): the image must hold the tree.
    if (!sameDirectories(readFatImage(path, size), tree))
        throw std::invalid_argument("mtools made another tree than asked for (a name of the code page it changes?)");
}

bool sameDirectories(const Tree& a, const Tree& b) {
    auto byDirectory = [](const Tree& t) {
        std::map<std::string, std::vector<const TreeEntry*>> directories;
        for (const TreeEntry& e : t.entries) directories[e.isLabel() ? "" : parentOf(e.path)].push_back(&e);
        return directories;
    };
    auto x = byDirectory(a), y = byDirectory(b);
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || i->second.size() != j->second.size()) return false;
        for (size_t k = 0; k < i->second.size(); ++k) {
            const TreeEntry& e = *i->second[k];
            const TreeEntry& f = *j->second[k];
            if (e.path != f.path || e.attributes != f.attributes || e.content != f.content) return false;
        }
    }
    return true;
}

Tree readFatImage(const std::string& path, DiskSize size) {
    std::fstream f(path, std::ios::in | std::ios::binary);
    FatLayout layout(f, geometryOf(size));
    Fat fat{std::vector<uint8_t>(layout.fatSectors * layout.bytesPerSector), layout.clusters < 4085};
    f.seekg(layout.at(layout.reserved));
    f.read(reinterpret_cast<char*>(fat.bytes.data()), fat.bytes.size());
    uint32_t last = fat.twelveBit ? 0xFF8 : 0xFFF8;
    auto chain = [&](uint32_t first) {
        std::vector<uint8_t> bytes;
        for (uint32_t c = first, n = 0; c >= 2 && c < last && n <= layout.clusters; c = fat.entry(c), ++n) {
            size_t at = bytes.size();
            bytes.resize(at + layout.clusterSize);
            f.seekg(layout.at(layout.dataStart + (c - 2) * layout.clusterSectors));
            f.read(reinterpret_cast<char*>(bytes.data() + at), layout.clusterSize);
        }
        return bytes;
    };
    if (!f) throw std::runtime_error("cannot read the file system of " + path);
    Tree tree;
    auto trimmed = [](const uint8_t* p, size_t n) {
        std::string s(reinterpret_cast<const char*>(p), n);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    std::function<void(const std::vector<uint8_t>&, const std::string&)> list = [&](const std::vector<uint8_t>& slots,
                                                                                    const std::string& parent) {
        std::vector<std::pair<std::string, uint32_t>> below;
        for (size_t at = 0; at + 32 <= slots.size() && slots[at] != 0; at += 32) {
            const uint8_t* e = &slots[at];
            uint8_t attributes = e[11];
            if (e[0] == 0xE5 || (attributes & 0x0F) == 0x0F || e[0] == '.') continue;
            if (attributes & dos::attrVolumeLabel) {
                tree.entries.push_back({trimmed(e, 11), attributes, {}});
                continue;
            }
            std::string name = trimmed(e, 8), type = trimmed(e + 8, 3);
            if (!name.empty() && name[0] == 0x05) name[0] = static_cast<char>(0xE5);
            std::string entryPath = (parent.empty() ? "" : parent + "\\") + name + (type.empty() ? "" : "." + type);
            uint32_t first = get(slots, at + 26, 2);
            if (attributes & dos::attrDirectory) {
                tree.entries.push_back({entryPath, attributes, {}});
                below.push_back({entryPath, first});
            } else {
                std::vector<uint8_t> data = chain(first);
                data.resize(std::min<size_t>(data.size(), get(slots, at + 28, 4)));
                tree.entries.push_back({entryPath, attributes, std::string(data.begin(), data.end())});
            }
        }
        for (auto& [directory, first] : below) list(chain(first), directory);
    };
    std::vector<uint8_t> root(layout.rootEntries * 32);
    f.seekg(layout.at(layout.rootStart));
    f.read(reinterpret_cast<char*>(root.data()), root.size());
    list(root, "");
    return tree;
}

std::vector<RootSlot> rootSlots(const std::string& path, DiskSize size) {
    std::fstream f(path, std::ios::in | std::ios::binary);
    FatLayout layout(f, geometryOf(size));
    std::vector<uint8_t> root(layout.rootEntries * 32);
    f.seekg(layout.at(layout.rootStart));
    f.read(reinterpret_cast<char*>(root.data()), root.size());
    if (!f) throw std::runtime_error("cannot read the root directory of " + path);
    std::vector<RootSlot> slots;
    for (size_t at = 0; at < root.size() && root[at] != 0; at += 32)
        slots.push_back({std::string(reinterpret_cast<const char*>(&root[at]), 11), root[at + 11]});
    return slots;
}

std::string mountCommand(char drive, const std::string& image, DiskSize size) {
    Geometry g = geometryOf(size);
    std::string command = std::string("imgmount ") + drive + " " + image;
    if (!g.hardDisk) return command + " -t floppy";
    return command + " -size " + std::to_string(sectorBytes) + "," + std::to_string(g.sectors) + "," +
           std::to_string(g.heads) + "," + std::to_string(g.cylinders) + " -t hdd -fs fat";
}

}  // namespace testsupport

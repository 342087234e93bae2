#include "testsupport/dos_tree.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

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
    case DiskSize::floppy360K: return {40, 2, 9, false, "12", "0xFD", "112", "2"};
    case DiskSize::floppy1440K: return {80, 2, 18, false, "12", "0xF0", "224", "1"};
    case DiskSize::hard10M: return {20, 16, 63, true, "16", "0xF8", "512", "4"};
    case DiskSize::hard32M: return {65, 16, 63, true, "16", "0xF8", "512", "4"};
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
                   {"MTOOLS_NO_VFAT", "1"}};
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
    uint32_t bytesPerSector, reserved, fats, fatSectors, rootEntries, rootStart, clusters, clusterSize;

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
        uint32_t dataStart = rootStart + (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
        clusters = (sectors - dataStart) / perCluster;
        clusterSize = perCluster * bytesPerSector;
    }
    uint64_t at(uint32_t sector) const { return base + uint64_t{sector} * bytesPerSector; }
};

// Marks free clusters bad, from the last one down, until `freeBytes` are
// left free; every copy of the table is written.
void limitFreeSpace(const std::string& path, const Geometry& g, uint32_t freeBytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    FatLayout layout(f, g);
    if (freeBytes % layout.clusterSize) throw std::invalid_argument("free bytes not a whole number of clusters");
    Fat fat{std::vector<uint8_t>(layout.fatSectors * layout.bytesPerSector), layout.clusters < 4085};
    f.seekg(layout.at(layout.reserved));
    f.read(reinterpret_cast<char*>(fat.bytes.data()), fat.bytes.size());
    uint32_t free = 0;
    for (uint32_t c = 2; c < layout.clusters + 2; ++c) free += fat.entry(c) == 0;
    if (uint64_t{free} * layout.clusterSize < freeBytes)
        throw std::runtime_error("the tree leaves fewer free bytes than asked for");
    uint32_t bad = fat.twelveBit ? 0xFF7 : 0xFFF7;
    for (uint32_t c = layout.clusters + 1; c >= 2 && free * layout.clusterSize > freeBytes; --c) {
        if (fat.entry(c) != 0) continue;
        fat.mark(c, bad);
        --free;
    }
    for (uint32_t copy = 0; copy < layout.fats; ++copy) {
        f.seekp(layout.at(layout.reserved + copy * layout.fatSectors));
        f.write(reinterpret_cast<const char*>(fat.bytes.data()), fat.bytes.size());
    }
    if (!f) throw std::runtime_error("cannot write the allocation tables of " + path);
}

}  // namespace

uint32_t clusterBytes(DiskSize size) { return std::stoul(geometryOf(size).clusterSectors) * sectorBytes; }

std::string mtoolsImage(const std::string& path, DiskSize size) {
    Geometry g = geometryOf(size);
    if (!g.hardDisk) return path;
    return path + "@@" + std::to_string(uint64_t{partitionStart(g)} * sectorBytes);
}

std::string mtools(const std::string& command, const std::vector<std::string>& args) {
    return runTool(command, args);
}

void makeFatImage(const Tree& tree, const std::string& path, DiskSize size, std::optional<uint32_t> freeBytes) {
    Geometry g = geometryOf(size);
    for (const TreeEntry& e : tree.entries) {
        if (e.isLabel()) continue;
        std::string name = e.path.substr(e.path.rfind('\\') + 1);
        char fcbName[11];
        if (!dos::host::toFcbName(name, fcbName)) throw std::invalid_argument("not an 8+3 name: " + e.path);
    }
    fs::remove(path);
    { std::ofstream create(path, std::ios::binary); }
    fs::resize_file(path, uint64_t{totalSectors(g)} * sectorBytes);
    if (g.hardDisk) writePartitionTable(path, g);
    uint32_t fsSectors = totalSectors(g) - partitionStart(g);
    runTool("mkfs.fat", {"-F", g.fatBits, "-f", "2", "-M", g.media, "-r", g.rootEntries, "-s", g.clusterSectors,
                         "-g", std::to_string(g.heads) + "/" + std::to_string(g.sectors), "-h",
                         std::to_string(partitionStart(g)), "--offset", std::to_string(partitionStart(g)),
                         "--invariant", path, std::to_string(fsSectors / 2)});

    // Entries are made in the tree's order, so each goes to the next free
    // slot of its directory; attributes are set once all exist.
    std::string image = mtoolsImage(path, size);
    TempTree contents;
    int files = 0;
    for (const TreeEntry& e : tree.entries) {
        if (e.isLabel()) {
            runTool("mlabel", {"-i", image, "::" + e.path});
        } else if (e.isDirectory()) {
            runTool("mmd", {"-i", image, onImage(e.path)});
        } else {
            std::string host = "f" + std::to_string(files++);
            contents.file(host, e.content);
            runTool("mcopy", {"-i", image, contents / host, onImage(e.path)});
        }
    }
    for (const TreeEntry& e : tree.entries) {
        if (e.isLabel()) continue;
        auto flag = [&](uint8_t bit, const char* letter) { return (e.attributes & bit ? "+" : "-") + std::string(letter); };
        runTool("mattrib", {"-i", image, flag(dos::attrReadOnly, "r"), flag(dos::attrHidden, "h"),
                            flag(dos::attrSystem, "s"), flag(dos::attrArchive, "a"), onImage(e.path)});
    }
    if (freeBytes) limitFreeSpace(path, g, *freeBytes);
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

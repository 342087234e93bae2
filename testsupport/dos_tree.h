// A directory tree described once for both backends: filled into a memory
// volume of the emulation, or made into a FAT disk image (mkfs.fat and
// mtools) that DOSBox mounts, with the same entries in the same order and
// the same attributes in every directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace dos::host {
class MemoryVolume;
}

namespace testsupport {

// One directory entry. `path` runs from the root with '\' between
// components ("DOS\UTIL\A.TXT"); for the volume label it is the label's
// text (up to 11 characters). `attributes` are exactly the entry's
// attribute byte: 10h makes a directory, 08h the label, anything else a
// file, whose size is the length of `content`.
struct TreeEntry {
    std::string path;
    uint8_t attributes = 0;
    std::string content;

    bool isDirectory() const { return attributes & dos::attrDirectory; }
    bool isLabel() const { return attributes & dos::attrVolumeLabel; }
};

// Entries in directory order: each directory's entries come in the order
// they are listed, and a directory is listed before what it holds.
//
// Plain files carry the archive bit unless they say otherwise, as every
// file DOS writes does; a file given attributes without 20h has it clear,
// on the image too. Directories carry 10h and what else they say (DOS
// makes a directory with 10h alone).
struct Tree {
    std::vector<TreeEntry> entries;

    Tree& file(const std::string& path, const std::string& content = "", uint8_t attributes = dos::attrArchive);
    Tree& directory(const std::string& path, uint8_t extraAttributes = 0);
    Tree& label(const std::string& text);
};

// Adds the tree's entries to the volume in the tree's order (a memory
// volume holds sizes, not contents).
void fillMemoryVolume(const Tree& tree, dos::host::MemoryVolume& volume);

// The disks an image can be: two floppies (FAT12, no partition table) and
// two hard disks of 16 heads and 63 sectors a track, whose one FAT16
// partition starts on the second track, as DOS's FDISK makes it.
enum class DiskSize {
    floppy360K,   // 40 x 2 x 9 sectors, 1 KiB clusters
    floppy1440K,  // 80 x 2 x 18 sectors, 512-byte clusters
    hard10M,      // 20 cylinders (10,321,920 bytes), 2 KiB clusters
    hard32M,      // 65 cylinders (33,546,240 bytes), 2 KiB clusters
};

uint32_t clusterBytes(DiskSize size);

// Makes the image at `path` (replacing any file there) holding the tree:
// 8+3 entries only (no long names), "." and ".." first in every
// subdirectory, the label where the tree has it; codes above 127 in names
// as far as mtools keeps them (it throws std::invalid_argument for a tree
// the image does not hold exactly). A root with every slot taken is
// followed by an empty cluster marked bad: DOSBox 0.74 reads on past the
// root's last slot and takes what the first cluster holds for entries. With `freeBytes`, a whole
// number of clusters, the free clusters beyond that many are marked bad,
// so that the disk is that full without any entry to show for it. Throws
// std::runtime_error when a tool fails or the tree does not fit.
void makeFatImage(const Tree& tree, const std::string& path, DiskSize size,
                  std::optional<uint32_t> freeBytes = std::nullopt);

// The tree an image holds, read from its sectors: every entry but "." and
// "..", each directory's in the order of its slots and before the
// directories below it, with its attribute byte and a file's bytes.
Tree readFatImage(const std::string& path, DiskSize size);

// Whether two trees hold the same entries in the same order in every
// directory (the order across directories aside).
bool sameDirectories(const Tree& a, const Tree& b);

// The image as mtools' -i takes it: a hard disk's file system lies in its
// partition.
std::string mtoolsImage(const std::string& path, DiskSize size);

// Runs an mtools command ("mdir", "mattrib", ...) with `args` and no
// configuration of the machine's; returns its standard output. Throws
// std::runtime_error when it fails.
std::string mtools(const std::string& command, const std::vector<std::string>& args);

// The root directory's slots as the image holds them, up to the first
// never-used one: each slot's 11 name bytes and its attribute byte (a
// long-name slot shows as attribute 0Fh).
struct RootSlot {
    std::string name;
    uint8_t attributes;
    bool operator==(const RootSlot&) const = default;
};
std::vector<RootSlot> rootSlots(const std::string& path, DiskSize size);

// The DOSBox 0.74 command that mounts the image as `drive`, `image` being
// its name as DOSBox sees it (on a drive mounted from the host). Floppies
// mount on any letter; a hard disk needs its geometry and file system
// named, and DOSBox finds its partition in the partition table.
std::string mountCommand(char drive, const std::string& image, DiskSize size);

}  // namespace testsupport

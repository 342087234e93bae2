// Volumes: what a drive holds. A host volume is a host directory read
// through the naming rules of the machine; a memory volume is built by tests
// with any attributes and an exact entry order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/host/host_directory.h"
#include "dos/host/names.h"

namespace dos::host {

class DirectoryPrefetch;

// One directory entry as DOS shows it. A walk holds a directory's entries
// at once, tens of thousands of them: the entry keeps its FCB name only.
struct Entry {
    char fcbName[11];  // "NAME    EXT", as templates compare it
    // A host volume knows at once whether an entry is a directory and
    // whether it is hidden; the rest is asked of the host only for entries
    // a search returns or a name reaches (`Listing::details`).
    mutable uint8_t attributes = 0;
    mutable uint32_t size = 0;
    mutable uint16_t time = 0;
    mutable uint16_t date = 0;
    mutable bool detailed = true;
    mutable int64_t modified = 0;  // a host directory's change time, with the details
    // Host volume: the name in the host directory, among its listing's
    // `hostNames`, each ended by 0 (so `data()` serves the host's calls).
    std::string_view hostName;

    // "NAME.EXT", ".", ".."; a volume label's eleven characters with a dot
    // after the eighth when there are more than eight.
    std::string dosName() const;
};

// A directory's entries in directory order ("." and ".." first but in the root).
struct Listing {
    std::vector<Entry> entries;
    Descriptor hostDirectory;               // host volume: the directory, open, for the details
    std::string hostNames;                  // host volume: its entries' host names
    DirectoryPrefetch* prefetch = nullptr;  // host volume: where its subdirectories were queued
    // No entries, and none found.
    void clear();
    // The entry of a name, with its details; null when there is none.
    const Entry* find(const std::string& dosName) const;
    // What was read of the directory of that name before the program
    // changed it is let go.
    void forgetRead(const std::string& dosName) const;
    // An entry with its read-only bit, size and time filled in. A host
    // directory's details come from opening it (or from its prefetched
    // listing), and it stays open for whoever reads it next
    // (`takeOpened`), until another one's details are asked for.
    const Entry& details(const Entry& entry) const;
    // The entry's host directory, open, with its entries when they were
    // prefetched, moved into `out` when its details left it so.
    bool takeOpened(const Entry& entry, HostListing* out) const;
    void closeOpened() const;

private:
    struct Key {
        uint64_t name;  // the FCB name's first 8 characters
        uint32_t type;  // and its last 3
        uint32_t entry;
        bool operator<(const Key& k) const { return name != k.name ? name < k.name : type < k.type; }
    };
    const Entry* lookUp(const std::string& dosName) const;  // without its details
    mutable std::vector<Key> index_;                        // the entries by their FCB names
    mutable uint32_t lastFound_ = UINT32_MAX;
    mutable HostListing opened_;
    mutable const Entry* openedEntry_ = nullptr;
};

// Directory paths are given from the root, components separated by '\',
// as DOS shows them: "" is the root, "DOS\UTIL" two levels down.
class Volume {
public:
    virtual ~Volume() = default;
    // The directory's listing, or null with `error` set (errPathNotFound when
    // there is no such directory, errNotReady when the volume cannot be read).
    // The listing stays valid until the next call that changes the volume.
    // `fresh` asks for the directory as it is now (a search beginning);
    // without it a listing already read this visit may serve. `number`, where
    // asked for, receives the directory's number: it names the directory in a
    // find record, as a FAT disk's starting cluster does. A host volume keeps
    // it while the directory, or one below it, is still in use, and for the
    // few thousand directories listed last; one left long before may be let
    // go, and its number then names none.
    virtual const Listing* list(const std::string& path, uint16_t* error, bool fresh = false,
                                uint32_t* number = nullptr) = 0;
    // The listing of a directory by its number (as `list` without `fresh`);
    // null with `error` set when there is none by that number any more.
    virtual const Listing* listNumbered(uint32_t number, uint16_t* error) = 0;
    // A host volume's directory on the host; empty for a memory volume or
    // a directory that does not exist.
    virtual std::string hostDirectory(const std::string& /*path*/) { return {}; }
    // Forget what is known of a directory after the services changed it.
    virtual void changed(const std::string& /*path*/) {}
    // Whether a file of this DOS name can be made here and found again.
    virtual bool holdsName(const std::string& /*dosName*/) const { return true; }
    // The program is short of host descriptors: let go of those held for
    // speed alone. The listings handed out last stay valid.
    virtual void giveWay() {}
    // The program changed into a subdirectory: a walk over the tree may
    // have begun, and the volume may read ahead for it.
    virtual void walkBegins() {}
};

// The DOS error of a host error met opening or reading a directory:
// running out of descriptors is too many open files, a missing or
// unreadable mount's root a drive not ready, any other error a failure.
uint16_t directoryError(int error, bool root);

// After a host call failed with `error`: when it was for want of
// descriptors, every mounted volume and `also` give way, and true says to
// try once more.
bool makeRoomForDescriptor(int error, Volume* also = nullptr);

// A host call that gives a descriptor, made once more after the volumes
// gave way when the first found none to be had; errno stays the call's.
template <class Open>
int withDescriptor(Open open, Volume* also = nullptr) {
    int fd = open();
    if (fd < 0 && makeRoomForDescriptor(errno, also)) fd = open();
    return fd;
}

class MemoryVolume : public Volume {
public:
    // Each adds an entry at the end of its directory; the directory must exist.
    void addFile(const std::string& path, uint8_t attributes = 0, uint32_t size = 0);
    void addDirectory(const std::string& path, uint8_t attributes = 0x10);
    void setLabel(const std::string& label);
    const Listing* list(const std::string& path, uint16_t* error, bool fresh = false,
                        uint32_t* number = nullptr) override;
    const Listing* listNumbered(uint32_t number, uint16_t* error) override;

private:
    void add(const std::string& path, uint8_t attributes, uint32_t size);
    struct Directory {
        Listing listing;
        uint32_t number;
    };
    std::map<std::string, Directory> directories_ = root();
    std::vector<const Listing*> numbered_{&directories_.begin()->second.listing};
    static std::map<std::string, Directory> root() {
        std::map<std::string, Directory> only;
        only[""].number = 0;
        return only;
    }
};

class HostVolume : public Volume {
public:
    explicit HostVolume(std::string root);
    ~HostVolume() override;
    const Listing* list(const std::string& path, uint16_t* error, bool fresh = false,
                        uint32_t* number = nullptr) override;
    const Listing* listNumbered(uint32_t number, uint16_t* error) override;
    std::string hostDirectory(const std::string& path) override;
    void changed(const std::string& path) override;
    // Names a host file shows as itself only: a host name of bytes above
    // 127 is UTF-8, and one that cannot be typed back is shown under an alias.
    bool holdsName(const std::string& dosName) const override;
    void giveWay() override;
    void walkBegins() override;
    const std::string& root() const { return root_; }
    int hostReads() const { return hostReads_; }                     // directories read from the host
    size_t directoriesKnown() const { return directories_.size(); }  // with a number

private:
    // A listing cached, with its host directory open for the details.
    struct CachedListing {
        Listing listing;
        int64_t modified = 0;   // the host directory's change time, nanoseconds
        int64_t checkedAt = 0;  // when the host directory was last checked
        uint64_t lastUse = 0;
    };
    // A directory listed this run. Those the walk has left are let go
    // once they take too much memory (`letGoOfRecords`): a walk's memory
    // stays bounded by its depth, not by the tree.
    struct Directory {
        std::string path;      // as DOS names it
        std::string relative;  // the host directory below the root, as last opened
        uint32_t number;
        uint32_t parent = noParent;     // the number of the directory it is in
        uint64_t used = 0;              // when it was last looked up
        bool changedByProgram = false;  // then kept, as one whose names depend on more than its entries
        bool pinned = false;            // while records are let go: with a listing cached, or above one
        size_t bytes = 0;               // its memory, as counted in `recordBytes_`
        DirectoryNames names;
        std::unique_ptr<CachedListing> cached;  // its listing, while cached
    };
    static constexpr uint32_t noParent = UINT32_MAX;  // the root's
    Directory* known(const std::string& path);        // null when not (or no longer) known
    Directory* numbered(uint32_t number);             // null when there is none by that number
    Directory* directory(const std::string& path, uint16_t* error, bool fresh);
    Directory* reread(Directory* d, const std::string& path, uint16_t* error);
    Directory* newDirectory(const std::string& path);
    void useAbove(uint32_t number);
    void forgetOldest();
    void forget(Directory* d);
    void release(std::unique_ptr<CachedListing>* cached);
    void letGoOfRecords();
    // The open host directory `fd`'s entries (`found`, `names`) made the
    // directory's listing, `fd` and the names its to keep.
    void read(Descriptor fd, Directory* d, bool root, const std::vector<Found>& found, std::string* names);
    std::string root_;
    std::unique_ptr<DirectoryPrefetch> prefetch_;
    bool prefetching_ = false;                                              // a walk began
    std::unordered_map<uint32_t, std::unique_ptr<Directory>> directories_;  // by number
    std::unordered_map<std::string_view, Directory*> byPath_;               // by `path`
    uint32_t nextNumber_ = 0;
    Directory* lastNumbered_ = nullptr;  // find next asks for one directory many times in a row
    // The records' memory, and how much of it makes the least recently
    // used of those the walk has left go: the records of a few thousand
    // directories, and never less than twice those that must stay.
    static constexpr size_t recordRoom = size_t{1} << 20;
    size_t recordBytes_ = 0;
    size_t letGoAt_ = recordRoom;
    std::vector<uint32_t> cached_;  // the numbers of the directories with a listing cached
    // Listings cached at once (each holds its host directory open): enough for
    // every level of the deepest DOS path (32) and the directories around
    // it, fewer once descriptors ran short. More only cost a walk memory.
    size_t cachedAtMost_ = 64;
    // The directories looked up last, looked at before the table: a walk
    // goes back and forth between a few.
    Directory* recent_[4] = {};
    unsigned nextRecent_ = 0;
    uint64_t clock_ = 0;
    int hostReads_ = 0;
    // Room a reading reuses.
    std::vector<std::unique_ptr<CachedListing>> spare_;
    std::vector<Found> found_;
    std::string foundNames_;
    std::vector<std::string_view> hostNames_;
    std::vector<DirectoryNames::Name> shortNames_;
};

}  // namespace dos::host

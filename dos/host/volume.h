// Volumes: what a drive holds. A host volume is a host directory read
// through the naming rules of the machine; a memory volume is built by tests
// with any attributes and an exact entry order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace dos::host {

// One directory entry as DOS shows it.
struct Entry {
    std::string dosName;  // "NAME.EXT", ".", ".."
    char fcbName[11];     // "NAME    EXT", as templates compare it
    // A host volume knows at once whether an entry is a directory and
    // whether it is hidden; the rest is asked of the host only for entries
    // a search returns or a name reaches (`Listing::details`).
    mutable uint8_t attributes = 0;
    mutable uint32_t size = 0;
    mutable uint16_t time = 0;
    mutable uint16_t date = 0;
    mutable bool detailed = true;
    std::string hostName;  // host volume: the name in the host directory
};

// A directory's entries in directory order ("." and ".." first but in the root).
struct Listing {
    std::vector<Entry> entries;
    int hostDirectory = -1;  // host volume: the directory, open, for the details
    // The entry of a name, with its details; null when there is none.
    const Entry* find(const std::string& dosName) const;
    // An entry with its read-only bit, size and time filled in.
    const Entry& details(const Entry& entry) const;

private:
    mutable std::unordered_map<std::string, size_t> index_;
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
    // without it a listing already read this visit may serve.
    virtual const Listing* list(const std::string& path, uint16_t* error, bool fresh = false) = 0;
    // A host volume's directory on the host; empty for a memory volume or
    // a directory that does not exist.
    virtual std::string hostDirectory(const std::string& /*path*/) { return {}; }
    // Forget what is known of a directory after the services changed it.
    virtual void changed(const std::string& /*path*/) {}
    // Whether a file of this DOS name can be made here and found again.
    virtual bool holdsName(const std::string& /*dosName*/) const { return true; }
};

class MemoryVolume : public Volume {
public:
    // Each adds an entry at the end of its directory; the directory must exist.
    void addFile(const std::string& path, uint8_t attributes = 0, uint32_t size = 0);
    void addDirectory(const std::string& path, uint8_t attributes = 0x10);
    void setLabel(const std::string& label);
    const Listing* list(const std::string& path, uint16_t* error, bool fresh = false) override;

private:
    void add(const std::string& path, uint8_t attributes, uint32_t size);
    std::map<std::string, Listing> directories_{{"", Listing{}}};
};

class HostVolume : public Volume {
public:
    explicit HostVolume(std::string root) : root_(std::move(root)) {}
    const Listing* list(const std::string& path, uint16_t* error, bool fresh = false) override;
    std::string hostDirectory(const std::string& path) override;
    void changed(const std::string& path) override;
    // ASCII names only: a host name of other bytes is UTF-8, shown under an alias.
    bool holdsName(const std::string& dosName) const override;
    const std::string& root() const { return root_; }
    int hostReads() const { return hostReads_; }  // directories read from the host

private:
    bool hostPath(const std::string& path, std::string* relative, uint16_t* error);
    void forgetOldest();
    // Reads the open host directory `fd` (taken over) into `listing`.
    void read(int fd, const std::string& relative, Listing* listing, bool root);
    struct Cached {
        Cached() = default;
        Cached(const Cached&) = delete;
        ~Cached();
        Listing listing;           // its host directory kept open for the details
        int64_t modified = 0;   // the host directory's change time, nanoseconds
        int64_t lookedAt = 0;     // when the host directory was last looked at
        uint64_t lastUse = 0;
    };
    std::string root_;
    std::unordered_map<std::string, Cached> cache_;           // by DOS path
    std::unordered_map<std::string, std::string> hostPaths_;  // DOS path -> host path below root
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> aliases_;  // host dir -> host name -> alias
    uint64_t clock_ = 0;
    int hostReads_ = 0;
};

}  // namespace dos::host

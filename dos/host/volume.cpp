#include "dos/host/volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <stdexcept>

#include "dos/dos.h"
#include "dos/host/names.h"

namespace dos::host {

const Entry* Listing::find(const std::string& dosName) const {
    if (index_.size() != entries.size()) {
        index_.clear();
        for (size_t i = 0; i < entries.size(); ++i) index_.emplace(entries[i].dosName, i);
    }
    auto found = index_.find(dosName);
    return found == index_.end() ? nullptr : &details(entries[found->second]);
}

const Entry& Listing::details(const Entry& e) const {
    if (e.detailed) return e;
    e.detailed = true;
    struct stat st;
    if (hostDirectory < 0 || fstatat(hostDirectory, e.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    if (!(st.st_mode & S_IWUSR)) e.attributes |= attrReadOnly;
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    toDosTime(st.st_mtim.tv_sec, &e.time, &e.date);
    return e;
}

static Entry dotEntry(const char* name) {
    Entry e;
    e.dosName = name;
    toFcbName(e.dosName, e.fcbName);
    e.attributes = attrDirectory;
    return e;
}

// --- memory volume ---------------------------------------------------------

void MemoryVolume::add(const std::string& path, uint8_t attributes, uint32_t size) {
    size_t cut = path.rfind('\\');
    std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    auto dir = directories_.find(parent);
    if (dir == directories_.end()) throw std::invalid_argument("no directory " + parent);
    Entry e;
    e.dosName = name;
    if (!toFcbName(name, e.fcbName)) throw std::invalid_argument("not an 8+3 name: " + name);
    e.attributes = attributes;
    e.size = size;
    dir->second.entries.push_back(e);
}

void MemoryVolume::addFile(const std::string& path, uint8_t attributes, uint32_t size) {
    add(path, attributes, size);
}

void MemoryVolume::addDirectory(const std::string& path, uint8_t attributes) {
    add(path, attributes, 0);
    Listing& listing = directories_[path];
    listing.entries.push_back(dotEntry("."));
    listing.entries.push_back(dotEntry(".."));
}

void MemoryVolume::setLabel(const std::string& label) {
    Entry e;
    e.dosName = label.size() > 8 ? label.substr(0, 8) + "." + label.substr(8) : label;
    std::memset(e.fcbName, ' ', 11);
    std::memcpy(e.fcbName, label.data(), std::min<size_t>(label.size(), 11));
    e.attributes = attrVolumeLabel;
    directories_[""].entries.push_back(e);
}

const Listing* MemoryVolume::list(const std::string& path, uint16_t* error, bool) {
    auto dir = directories_.find(path);
    if (dir == directories_.end()) {
        *error = errPathNotFound;
        return nullptr;
    }
    return &dir->second;
}

// --- host volume -----------------------------------------------------------

// Listings kept at once (each holds its host directory open): enough for
// every level of the deepest DOS path and the directories around it.
constexpr size_t cacheSize = 128;

bool HostVolume::hostPath(const std::string& path, std::string* relative, uint16_t* error) {
    if (path.empty()) {
        relative->clear();
        return true;
    }
    auto known = hostPaths_.find(path);
    if (known != hostPaths_.end()) {
        *relative = known->second;
        return true;
    }
    size_t cut = path.rfind('\\');
    std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const Listing* listing = list(parent, error);
    if (!listing) return false;
    const Entry* e = listing->find(name);
    if (!e || !(e->attributes & attrDirectory) || e->hostName.empty()) {
        *error = errPathNotFound;
        return false;
    }
    std::string parentRelative = cut == std::string::npos ? "" : hostPaths_[parent];
    *relative = parentRelative.empty() ? e->hostName : parentRelative + "/" + e->hostName;
    hostPaths_[path] = *relative;
    return true;
}

std::string HostVolume::hostDirectory(const std::string& path) {
    std::string relative;
    uint16_t error;
    if (!hostPath(path, &relative, &error)) return {};
    return relative.empty() ? root_ : root_ + "/" + relative;
}

static int64_t changeTime(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

HostVolume::Cached::~Cached() {
    if (listing.hostDirectory >= 0) close(listing.hostDirectory);
}

namespace {

struct Found {
    std::string name;
    bool directory;
};

// The entries of an open host directory, straight from the kernel: the
// type comes with each name, so nothing is asked of the host per entry.
void readEntries(int fd, std::vector<Found>* found) {
    alignas(8) char buffer[32768];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (long at = 0; at < n;) {
            struct Record {
                uint64_t inode;
                int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            auto* d = reinterpret_cast<Record*>(buffer + at);
            at += d->length;
            if (!std::strcmp(d->name, ".") || !std::strcmp(d->name, "..")) continue;
            unsigned char type = d->type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(fd, d->name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            // Links are not followed: a drive never reaches outside its directory.
            if (type != DT_REG && type != DT_DIR) continue;
            found->push_back({d->name, type == DT_DIR});
        }
    }
}

int64_t coarseNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Searches that begin this soon after the directory was last looked at take
// it as it was then: the finder's two searches of one directory cost one look.
constexpr int64_t lookAgainAfter = 20 * 1000000;  // nanoseconds

}  // namespace

void HostVolume::read(int fd, const std::string& relative, Listing* listing, bool root) {
    listing->entries.clear();
    if (listing->hostDirectory >= 0) close(listing->hostDirectory);
    listing->hostDirectory = fd;
    std::vector<Found> found;
    readEntries(fd, &found);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });

    // Names: aliases given earlier this run stay; a name that fits takes
    // itself unless that is taken; the rest get the first free NAME~N.EXT.
    auto given = aliases_.find(relative);
    std::unordered_set<std::string> used;
    used.reserve(found.size() * 2);
    if (given != aliases_.end())
        for (const Found& f : found) {
            auto a = given->second.find(f.name);
            if (a != given->second.end()) used.insert(a->second);
        }
    std::vector<std::string> names(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        if (given != aliases_.end()) {
            auto a = given->second.find(found[i].name);
            if (a != given->second.end()) {
                names[i] = a->second;
                continue;
            }
        }
        std::string fits;
        if (hostNameFits(found[i].name, &fits) && used.insert(fits).second) {
            names[i] = fits;
            continue;
        }
        for (int n = 1;; ++n) {
            std::string alias = aliasFor(found[i].name, n);
            if (used.insert(alias).second) {
                names[i] = aliases_[relative][found[i].name] = alias;
                given = aliases_.find(relative);
                break;
            }
        }
    }

    if (!root) {
        listing->entries.push_back(dotEntry("."));
        listing->entries.push_back(dotEntry(".."));
    }
    for (size_t i = 0; i < found.size(); ++i) {
        Entry e;
        e.dosName = names[i];
        toFcbName(e.dosName, e.fcbName);
        e.hostName = found[i].name;
        if (found[i].directory) e.attributes |= attrDirectory;
        if (found[i].name[0] == '.') e.attributes |= attrHidden;
        e.detailed = false;
        listing->entries.push_back(std::move(e));
    }
}

const Listing* HostVolume::list(const std::string& path, uint16_t* error, bool fresh) {
    auto cached = cache_.find(path);
    struct stat st;
    int64_t now = 0;
    if (cached != cache_.end()) {
        Cached& c = cached->second;
        c.lastUse = ++clock_;
        if (!fresh) return &c.listing;
        now = coarseNow();
        if (now - c.lookedAt < lookAgainAfter) return &c.listing;
        // Still the directory read, and unchanged since.
        if (fstat(c.listing.hostDirectory, &st) == 0 && st.st_nlink > 0 && changeTime(st) == c.modified) {
            c.lookedAt = now;
            return &c.listing;
        }
    }
    std::string relative;
    if (!hostPath(path, &relative, error)) return nullptr;
    // Opened from the parent where the parent is open, else from the mount;
    // the mount itself may be a link, nothing below it is followed.
    int fd;
    size_t cut = path.rfind('\\');
    auto parent = path.empty() ? cache_.end() : cache_.find(cut == std::string::npos ? "" : path.substr(0, cut));
    if (parent != cache_.end()) {
        std::string name = relative.substr(relative.rfind('/') + 1);
        fd = openat(parent->second.listing.hostDirectory, name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    } else {
        std::string dirPath = relative.empty() ? root_ : root_ + "/" + relative;
        fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (path.empty() ? 0 : O_NOFOLLOW));
    }
    if (fd < 0 || fstat(fd, &st) != 0) {
        int e = errno;
        if (fd >= 0) close(fd);
        *error = path.empty() ? errNotReady : e == EACCES ? errAccessDenied : errPathNotFound;
        return nullptr;
    }
    if (cached == cache_.end() && cache_.size() >= cacheSize) forgetOldest();
    Cached& entry = cache_[path];
    read(fd, relative, &entry.listing, path.empty());
    entry.modified = changeTime(st);
    entry.lookedAt = now ? now : coarseNow();
    entry.lastUse = ++clock_;
    ++hostReads_;
    return &entry.listing;
}

// Drops the less recently used half of the listings at once, so that a walk
// over a large tree pays for it only every so often.
void HostVolume::forgetOldest() {
    std::vector<uint64_t> uses;
    for (const auto& [path, c] : cache_) uses.push_back(c.lastUse);
    auto middle = uses.begin() + uses.size() / 2;
    std::nth_element(uses.begin(), middle, uses.end());
    for (auto it = cache_.begin(); it != cache_.end();)
        it = it->second.lastUse < *middle ? cache_.erase(it) : std::next(it);
}

void HostVolume::changed(const std::string& path) { cache_.erase(path); }

bool HostVolume::holdsName(const std::string& dosName) const {
    return std::all_of(dosName.begin(), dosName.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

}  // namespace dos::host

#include "dos/host/volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "dos/dos.h"
#include "dos/host/names.h"

namespace dos::host {

const Entry* Listing::find(const std::string& dosName) const {
    for (const Entry& e : entries)
        if (e.dosName == dosName) return &e;
    return nullptr;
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

// Listings kept at once: enough for every level of the deepest DOS path and
// the directories around it, small enough for any tree.
constexpr size_t cacheSize = 256;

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

void HostVolume::read(const std::string& relative, Listing* listing, bool root) {
    listing->entries.clear();
    std::string dirPath = relative.empty() ? root_ : root_ + "/" + relative;
    int fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) close(fd);
        return;
    }
    struct Found {
        std::string name;
        struct stat st;
    };
    std::vector<Found> found;
    while (dirent* d = readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
        Found f{d->d_name, {}};
        // Links are not followed: a drive never reaches outside its directory.
        if (fstatat(dirfd(dir), d->d_name, &f.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(f.st.st_mode) && !S_ISDIR(f.st.st_mode)) continue;
        found.push_back(std::move(f));
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });

    // Names: aliases given earlier this run stay; a name that fits takes
    // itself unless that is taken; the rest get the first free NAME~N.EXT.
    std::map<std::string, std::string>& aliases = aliases_[relative];
    std::set<std::string> used;
    for (const Found& f : found) {
        auto a = aliases.find(f.name);
        if (a != aliases.end()) used.insert(a->second);
    }
    std::vector<std::string> names(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        auto a = aliases.find(found[i].name);
        if (a != aliases.end()) {
            names[i] = a->second;
            continue;
        }
        std::string fits;
        if (hostNameFits(found[i].name, &fits) && used.insert(fits).second) {
            names[i] = fits;
            continue;
        }
        for (int n = 1;; ++n) {
            std::string alias = aliasFor(found[i].name, n);
            if (used.insert(alias).second) {
                names[i] = aliases[found[i].name] = alias;
                break;
            }
        }
    }

    if (!root) {
        listing->entries.push_back(dotEntry("."));
        listing->entries.push_back(dotEntry(".."));
    }
    for (size_t i = 0; i < found.size(); ++i) {
        const struct stat& st = found[i].st;
        Entry e;
        e.dosName = names[i];
        toFcbName(e.dosName, e.fcbName);
        e.hostName = found[i].name;
        if (S_ISDIR(st.st_mode)) e.attributes |= attrDirectory;
        if (found[i].name[0] == '.') e.attributes |= attrHidden;
        if (!(st.st_mode & S_IWUSR)) e.attributes |= attrReadOnly;
        e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
        toDosTime(st.st_mtim.tv_sec, &e.time, &e.date);
        listing->entries.push_back(std::move(e));
    }
}

const Listing* HostVolume::list(const std::string& path, uint16_t* error, bool fresh) {
    std::string relative;
    struct stat rootStat;
    if (path.empty() && (stat(root_.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode) ||
                         access(root_.c_str(), R_OK | X_OK) != 0)) {
        *error = errNotReady;
        return nullptr;
    }
    auto cached = cache_.find(path);
    if (cached != cache_.end() && !fresh) {
        cached->second.lastUse = ++clock_;
        return &cached->second.listing;
    }
    if (!hostPath(path, &relative, error)) return nullptr;
    std::string dirPath = relative.empty() ? root_ : root_ + "/" + relative;
    struct stat st;
    if (lstat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = errPathNotFound;
        return nullptr;
    }
    if (access(dirPath.c_str(), R_OK | X_OK) != 0) {
        *error = errAccessDenied;
        return nullptr;
    }
    cached = cache_.find(path);
    if (cached != cache_.end() && cached->second.modified == changeTime(st)) {
        cached->second.lastUse = ++clock_;
        return &cached->second.listing;
    }
    if (cached == cache_.end() && cache_.size() >= cacheSize) {
        auto oldest = cache_.begin();
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        cache_.erase(oldest);
    }
    Cached& entry = cache_[path];
    read(relative, &entry.listing, path.empty());
    entry.modified = changeTime(st);
    entry.lastUse = ++clock_;
    ++hostReads_;
    return &entry.listing;
}

void HostVolume::changed(const std::string& path) { cache_.erase(path); }

}  // namespace dos::host

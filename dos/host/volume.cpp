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
#include <stdexcept>

#include "dos/dos.h"
#include "dos/host/names.h"

namespace dos::host {

static int64_t changeTime(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void Listing::clear() {
    closeOpened();
    entries.clear();
    index_.clear();
    lastFound_ = UINT32_MAX;
}

namespace {

uint64_t namePart(const char fcbName[11]) {
    uint64_t n;
    std::memcpy(&n, fcbName, 8);
    return n;
}

uint32_t typePart(const char fcbName[11]) {
    uint32_t t = 0;
    std::memcpy(&t, fcbName + 8, 3);
    return t;
}

}  // namespace

const Entry* Listing::find(const std::string& dosName) const {
    char fcb[11];
    if (!toFcbName(dosName, fcb)) return nullptr;
    if (index_.size() != entries.size()) {
        index_.resize(entries.size());
        for (uint32_t i = 0; i < entries.size(); ++i)
            index_[i] = {namePart(entries[i].fcbName), typePart(entries[i].fcbName), i};
        std::sort(index_.begin(), index_.end());
    }
    // A name is often looked for twice in a row: on the way to a directory, then to read it.
    if (lastFound_ < entries.size() && std::memcmp(entries[lastFound_].fcbName, fcb, 11) == 0)
        return &details(entries[lastFound_]);
    Key key{namePart(fcb), typePart(fcb), 0};
    auto found = std::lower_bound(index_.begin(), index_.end(), key);
    if (found == index_.end() || found->name != key.name || found->type != key.type) return nullptr;
    lastFound_ = found->entry;
    return &details(entries[found->entry]);
}

const Entry& Listing::details(const Entry& e) const {
    if (e.detailed) return e;
    e.detailed = true;
    if (hostDirectory < 0) return e;
    struct stat st;
    bool known = false;
    if (e.attributes & attrDirectory) {
        int fd = openat(hostDirectory, e.hostName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 && fstat(fd, &st) == 0) {
            closeOpened();
            opened_ = fd;
            openedEntry_ = &e;
            known = true;
        } else if (fd >= 0) {
            close(fd);
        }
    }
    // A directory we may not read is still there to be looked at.
    if (!known && fstatat(hostDirectory, e.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    if (!(st.st_mode & S_IWUSR)) e.attributes |= attrReadOnly;
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    toDosTime(st.st_mtim.tv_sec, &e.time, &e.date);
    if (S_ISDIR(st.st_mode)) e.modified = changeTime(st);
    return e;
}

int Listing::takeOpened(const Entry& e) const {
    if (openedEntry_ != &e) return -1;
    int fd = opened_;
    opened_ = -1;
    openedEntry_ = nullptr;
    return fd;
}

void Listing::closeOpened() const {
    if (opened_ >= 0) close(opened_);
    opened_ = -1;
    openedEntry_ = nullptr;
}

static const Entry& dotEntry(const char* name) {
    auto make = [](const char* n) {
        Entry e;
        e.dosName = n;
        toFcbName(e.dosName, e.fcbName);
        e.attributes = attrDirectory;
        return e;
    };
    static const Entry dot = make("."), dotDot = make("..");
    return name[1] ? dotDot : dot;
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
    dir->second.listing.entries.push_back(e);
}

void MemoryVolume::addFile(const std::string& path, uint8_t attributes, uint32_t size) {
    add(path, attributes, size);
}

void MemoryVolume::addDirectory(const std::string& path, uint8_t attributes) {
    add(path, attributes, 0);
    auto [dir, added] = directories_.try_emplace(path);
    if (added) {
        dir->second.number = static_cast<uint32_t>(numbered_.size());
        numbered_.push_back(&dir->second.listing);
    }
    Listing& listing = dir->second.listing;
    listing.entries.push_back(dotEntry("."));
    listing.entries.push_back(dotEntry(".."));
}

void MemoryVolume::setLabel(const std::string& label) {
    Entry e;
    e.dosName = label.size() > 8 ? label.substr(0, 8) + "." + label.substr(8) : label;
    std::memset(e.fcbName, ' ', 11);
    std::memcpy(e.fcbName, label.data(), std::min<size_t>(label.size(), 11));
    e.attributes = attrVolumeLabel;
    directories_[""].listing.entries.push_back(e);
}

const Listing* MemoryVolume::list(const std::string& path, uint16_t* error, bool, uint32_t* number) {
    auto dir = directories_.find(path);
    if (dir == directories_.end()) {
        *error = errPathNotFound;
        return nullptr;
    }
    if (number) *number = dir->second.number;
    return &dir->second.listing;
}

const Listing* MemoryVolume::listNumbered(uint32_t number, uint16_t* error) {
    if (number >= numbered_.size()) {
        *error = errPathNotFound;
        return nullptr;
    }
    return numbered_[number];
}

// --- host volume -----------------------------------------------------------

// Listings kept at once (each holds its host directory open): enough for
// every level of the deepest DOS path and the directories around it.
constexpr size_t cacheSize = 128;

std::string HostVolume::hostDirectory(const std::string& path) {
    uint16_t error;
    Directory* d = directory(path, &error, false);
    if (!d) return {};
    return d->relative.empty() ? root_ : root_ + "/" + d->relative;
}

HostVolume::Kept::~Kept() {
    listing.closeOpened();
    if (listing.hostDirectory >= 0) close(listing.hostDirectory);
}

namespace {

using Found = HostVolume::Found;

// The entries of an open host directory, straight from the kernel: the
// type comes with each name, so nothing is asked of the host per entry.
// Their names go one after the other into `names`, each ended by 0.
void readEntries(int fd, std::vector<Found>* found, std::string* names) {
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
            if (d->name[0] == '.' && (d->name[1] == 0 || (d->name[1] == '.' && d->name[2] == 0))) continue;
            unsigned char type = d->type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(fd, d->name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            // Links are not followed: a drive never reaches outside its directory.
            if (type != DT_REG && type != DT_DIR) continue;
            size_t length = std::strlen(d->name);
            // The first eight bytes, the first the highest, to sort by.
            uint64_t prefix = 0;
            for (size_t b = 0; b < 8; ++b) prefix = prefix << 8 | (b < length ? static_cast<uint8_t>(d->name[b]) : 0);
            found->push_back({prefix, static_cast<uint32_t>(names->size()), static_cast<uint32_t>(length), type == DT_DIR});
            names->append(d->name, length + 1);
        }
    }
}

// Eight bytes of a name from `at`, the first the highest.
inline uint64_t wordAt(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return __builtin_bswap64(word);
}

// Whether a word holds a 0 byte.
inline bool holdsZeroByte(uint64_t word) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
    return ~(((word & low7) + low7) | word | low7) != 0;
}

// Whether the name at `x` comes before the one at `y` in byte order, two
// names whose first eight bytes are the same, compared eight bytes at a
// time from there. Each is ended by a 0 and followed by at least eight
// bytes, so the word that holds its end can be read whole. Two distinct
// names differ at the end of the shorter or before it, so the bytes after
// an end (another name's) decide nothing.
bool laterBytesBefore(const char* x, const char* y) {
    for (size_t at = 8;; at += 8) {
        uint64_t u = wordAt(x + at), v = wordAt(y + at);
        if (u != v) return u < v;
        if (holdsZeroByte(u)) return false;  // the same name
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

void HostVolume::read(int fd, Directory* d, bool root) {
    Listing* listing = &d->kept->listing;
    listing->clear();
    if (listing->hostDirectory >= 0) close(listing->hostDirectory);
    listing->hostDirectory = fd;
    std::vector<Found>& found = found_;
    found.clear();
    foundNames_.clear();
    readEntries(fd, &found, &foundNames_);
    foundNames_.append(8, '\0');  // room for the last name's last word
    auto name = [&](const Found& f) { return std::string_view(foundNames_.data() + f.name, f.length); };
    // Byte order of the host names, compared eight bytes at a time: the
    // names of one directory often share their first bytes and many more.
    const char* names = foundNames_.data();
    std::sort(found.begin(), found.end(), [names](const Found& a, const Found& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : laterBytesBefore(names + a.name, names + b.name);
    });
    hostNames_.resize(found.size());
    for (size_t i = 0; i < found.size(); ++i) hostNames_[i] = name(found[i]);
    d->names.assign(hostNames_, &shortNames_);

    listing->entries.reserve(found.size() + 2);
    if (!root) {
        listing->entries.push_back(dotEntry("."));
        listing->entries.push_back(dotEntry(".."));
    }
    for (size_t i = 0; i < found.size(); ++i) {
        if (shortNames_[i].none()) continue;
        Entry& e = listing->entries.emplace_back();
        std::memcpy(e.fcbName, shortNames_[i].fcb, 11);
        fromFcbName(e.fcbName, &e.dosName);
        if (found[i].directory) e.attributes |= attrDirectory;
        if (hostNames_[i][0] == '.') e.attributes |= attrHidden;
        e.detailed = false;
        e.hostName.assign(hostNames_[i]);
    }
}

const Listing* HostVolume::list(const std::string& path, uint16_t* error, bool fresh, uint32_t* number) {
    Directory* d = directory(path, error, fresh);
    if (!d) return nullptr;
    if (number) *number = d->number;
    return &d->kept->listing;
}

const Listing* HostVolume::listNumbered(uint32_t number, uint16_t* error) {
    if (number >= directories_.size()) {
        *error = errPathNotFound;
        return nullptr;
    }
    Directory* d = directories_[number].get();
    if (d->kept) {
        d->kept->lastUse = ++clock_;
        return &d->kept->listing;
    }
    return list(d->path, error);
}

namespace {

uint64_t pathHash(std::string_view path) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : path) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

}  // namespace

HostVolume::Directory* HostVolume::known(const std::string& path) {
    for (Directory* d : recent_)
        if (d && d->path == path) return d;
    if (byPath_.empty()) return nullptr;
    uint64_t h = pathHash(path);
    size_t mask = byPath_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint64_t slot = byPath_[i];
        if (slot == 0) return nullptr;
        Directory* d = directories_[(slot & 0xFFFFFFFF) - 1].get();
        if ((slot >> 32) == (h >> 32) && d->path == path) {
            recent_[nextRecent_++ % std::size(recent_)] = d;
            return d;
        }
    }
}

// Each slot of the table holds the high half of a path's hash and its
// directory's number + 1 (0: a free slot); it is at most half full.
void HostVolume::addPath(const std::string& path, uint32_t number) {
    if (2 * (directories_.size() + 1) > byPath_.size()) {
        std::vector<uint64_t> old = std::move(byPath_);
        byPath_.assign(std::max<size_t>(64, old.size() * 2), 0);
        for (const auto& d : directories_)
            if (d->number != number) place(pathHash(d->path), d->number);
    }
    place(pathHash(path), number);
}

void HostVolume::place(uint64_t hash, uint32_t number) {
    size_t mask = byPath_.size() - 1;
    size_t i = hash & mask;
    while (byPath_[i]) i = (i + 1) & mask;
    byPath_[i] = (hash >> 32) << 32 | (number + 1);
}

HostVolume::Directory* HostVolume::directory(const std::string& path, uint16_t* error, bool fresh) {
    Directory* d = known(path);
    if (d && d->kept) {
        Kept& k = *d->kept;
        k.lastUse = ++clock_;
        if (!fresh) return d;
        int64_t now = coarseNow();
        if (now - k.lookedAt < lookAgainAfter) return d;
        // Still the directory read, and unchanged since.
        struct stat st;
        if (fstat(k.listing.hostDirectory, &st) == 0 && st.st_nlink > 0 && changeTime(st) == k.modified) {
            k.lookedAt = now;
            return d;
        }
    }
    return reread(d, path, error);
}

// Reads the directory from the host (`d` null when it was never listed).
HostVolume::Directory* HostVolume::reread(Directory* d, const std::string& path, uint16_t* error) {
    // Opened from the parent, found in the parent's listing, so that nothing
    // below the mount is followed; the mount itself may be a link.
    std::string relative;
    int fd;
    int64_t modified = 0;
    struct stat st;
    if (path.empty()) {
        fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        size_t cut = path.rfind('\\');
        Directory* parent = directory(cut == std::string::npos ? std::string() : path.substr(0, cut), error, false);
        if (!parent) return nullptr;
        const Listing& above = parent->kept->listing;
        const Entry* e = above.find(cut == std::string::npos ? path : path.substr(cut + 1));
        if (!e || !(e->attributes & attrDirectory) || e->hostName.empty()) {
            *error = errPathNotFound;
            return nullptr;
        }
        relative = parent->relative.empty() ? e->hostName : parent->relative + "/" + e->hostName;
        fd = above.takeOpened(*e);
        if (fd < 0) fd = openat(above.hostDirectory, e->hostName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        // Its change time came with its details in the parent, which the
        // search that returned it asked for: taken before the directory is
        // read, it can only make a later look read it once more.
        modified = e->modified;
    }
    if (fd < 0 || (modified == 0 && fstat(fd, &st) != 0)) {
        int e = errno;
        if (fd >= 0) close(fd);
        *error = path.empty() ? errNotReady : e == EACCES ? errAccessDenied : errPathNotFound;
        return nullptr;
    }
    if (modified == 0) modified = changeTime(st);
    if (!d) {
        uint32_t number = static_cast<uint32_t>(directories_.size());
        directories_.push_back(std::make_unique<Directory>());
        d = directories_.back().get();
        d->path = path;
        d->number = number;
        addPath(path, number);
        recent_[nextRecent_++ % std::size(recent_)] = d;
    }
    d->relative = std::move(relative);
    if (!d->kept) {
        if (kept_.size() >= cacheSize) forgetOldest();
        if (spare_.empty()) {
            d->kept = std::make_unique<Kept>();
        } else {
            d->kept = std::move(spare_.back());
            spare_.pop_back();
        }
        kept_.push_back(d->number);
    }
    read(fd, d, path.empty());
    d->kept->modified = modified;
    d->kept->lookedAt = coarseNow();
    d->kept->lastUse = ++clock_;
    ++hostReads_;
    return d;
}

// Lets the less recently used half of the listings go at once, so that a
// walk over a large tree pays for it only every so often.
void HostVolume::forgetOldest() {
    std::vector<uint64_t> uses;
    uses.reserve(kept_.size());
    for (uint32_t n : kept_) uses.push_back(directories_[n]->kept->lastUse);
    auto middle = uses.begin() + uses.size() / 2;
    std::nth_element(uses.begin(), middle, uses.end());
    uint64_t oldest = *middle;
    size_t stays = 0;
    for (uint32_t n : kept_) {
        if (directories_[n]->kept->lastUse < oldest)
            letGo(&directories_[n]->kept);
        else
            kept_[stays++] = n;
    }
    kept_.resize(stays);
}

// A listing let go keeps its room for the next directory read.
void HostVolume::letGo(std::unique_ptr<Kept>* kept) {
    Listing& listing = (*kept)->listing;
    listing.clear();
    if (listing.hostDirectory >= 0) close(listing.hostDirectory);
    listing.hostDirectory = -1;
    if (listing.entries.capacity() > 1024) listing.entries = {};
    spare_.push_back(std::move(*kept));
}

void HostVolume::forget(Directory* d) {
    if (!d->kept) return;
    letGo(&d->kept);
    kept_.erase(std::find(kept_.begin(), kept_.end(), d->number));
}

void HostVolume::changed(const std::string& path) {
    if (Directory* d = known(path)) forget(d);
}

bool HostVolume::holdsName(const std::string& dosName) const {
    return std::all_of(dosName.begin(), dosName.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

}  // namespace dos::host

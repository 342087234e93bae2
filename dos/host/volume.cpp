#include "dos/host/volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "dos/dos.h"
#include "dos/host/directory_prefetch.h"
#include "dos/host/machine.h"
#include "dos/host/names.h"

namespace dos::host {

// Built from the modification time, which for a directory moves when names in it are added,
// removed or renamed. The seconds are widened before the multiplication: 2 s and 5 ns give
// 2000000005.
static int64_t changeTime(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string Entry::dosName() const {
    std::string name;
    if (!(attributes & attrVolumeLabel)) {
        fromFcbName(fcbName, &name);
        return name;
    }
    size_t length = 11;
    while (length > 0 && fcbName[length - 1] == ' ') --length;
    name.assign(fcbName, length);
    if (length > 8) name.insert(8, 1, '.');
    return name;
}

void Listing::clear() {
    closeOpened();
    if (prefetch) prefetch->release(entries);
    entries.clear();
    hostNames.clear();
    index_.clear();
    lastFound_ = UINT32_MAX;
}

namespace {

// The bytes are copied as they lie, so the resulting order depends on the machine and is not
// alphabetical. That is enough for the index, which is searched for equal keys alone.
uint64_t namePart(const char fcbName[11]) {
    uint64_t n;
    std::memcpy(&n, fcbName, 8);
    return n;
}

uint32_t typePart(const char fcbName[11]) {
    // Only three of the four bytes are copied below; the zero keeps the fourth equal in every key.
    uint32_t t = 0;
    std::memcpy(&t, fcbName + 8, 3);
    return t;
}

}  // namespace

const Entry* Listing::find(const std::string& dosName) const {
    const Entry* e = lookUp(dosName);
    return e ? &details(*e) : nullptr;
}

void Listing::forgetRead(const std::string& dosName) const {
    const Entry* e = lookUp(dosName);
    if (!e) return;
    if (openedEntry_ == e) closeOpened();
    if (prefetch) prefetch->release(*e);
}

const Entry* Listing::lookUp(const std::string& dosName) const {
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
        return &entries[lastFound_];
    Key key{namePart(fcb), typePart(fcb), 0};
    auto found = std::lower_bound(index_.begin(), index_.end(), key);
    if (found == index_.end() || found->name != key.name || found->type != key.type) return nullptr;
    lastFound_ = found->entry;
    return &entries[found->entry];
}

const Entry& Listing::details(const Entry& e) const {
    if (e.detailed) return e;
    e.detailed = true;
    if (!hostDirectory) return e;
    struct stat st;
    bool known = false;
    if (e.attributes & attrDirectory) {
        HostListing got;
        // A prefetched listing serves while it is as good as one read now.
        if (prefetch && prefetch->take(e, &got) && got.directory && coarseNow() - got.readAt < freshFor) {
            known = true;
        } else {
            if (prefetch) prefetch->recycle(std::move(got));
            got = HostListing{};
            got.directory.reset(
                openat(hostDirectory.get(), e.hostName.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
            known = got.directory && fstat(got.directory.get(), &got.status) == 0;
        }
        if (known) {
            st = got.status;
            closeOpened();
            opened_ = std::move(got);
            openedEntry_ = &e;
        }
    }
    // A directory we may not read is still there to be looked at.
    if (!known && fstatat(hostDirectory.get(), e.hostName.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    // DOS's read-only bit does not keep files from being made in a
    // directory: a host directory's write bit is not that bit.
    if (!(st.st_mode & S_IWUSR) && !S_ISDIR(st.st_mode)) e.attributes |= attrReadOnly;
    e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    toDosTime(st.st_mtim.tv_sec, &e.time, &e.date);
    if (S_ISDIR(st.st_mode)) e.modified = changeTime(st);
    return e;
}

bool Listing::takeOpened(const Entry& e, HostListing* out) const {
    if (openedEntry_ != &e) return false;
    *out = std::move(opened_);
    closeOpened();
    return true;
}

void Listing::closeOpened() const {
    opened_ = HostListing{};
    openedEntry_ = nullptr;
}

static const Entry& dotEntry(const char* name) {
    auto make = [](const char* n) {
        Entry e;
        toFcbName(n, e.fcbName);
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
    if (!toFcbName(name, e.fcbName)) throw std::invalid_argument("not an 8+3 name: " + name);
    e.attributes = attributes;
    e.size = size;
    dir->second.listing.entries.push_back(e);
}

void MemoryVolume::addFile(const std::string& path, uint8_t attributes, uint32_t size) { add(path, attributes, size); }

void MemoryVolume::addDirectory(const std::string& path, uint8_t attributes) {
    add(path, attributes, 0);
    auto [dir, added] = directories_.try_emplace(path);
    if (added) {
        // The root took number 0 when the volume was made, so the first directory added gets 1.
        // The pointer stored next stays good because a map does not move its elements as it grows.
        dir->second.number = static_cast<uint32_t>(numbered_.size());
        numbered_.push_back(&dir->second.listing);
    }
    Listing& listing = dir->second.listing;
    listing.entries.push_back(dotEntry("."));
    listing.entries.push_back(dotEntry(".."));
}

void MemoryVolume::setLabel(const std::string& label) {
    Entry e;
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

uint16_t directoryError(int error, bool root) {
    if (outOfDescriptors(error)) return errTooManyOpenFiles;
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:  // a link put there since the listing
            return root ? errNotReady : errPathNotFound;
        case EACCES:
        case EPERM:
            return root ? errNotReady : errAccessDenied;
        default:
            return errGeneralFailure;
    }
}

bool makeRoomForDescriptor(int error, Volume* also) {
    if (!outOfDescriptors(error)) return false;
    Machine& m = machine();
    if (also) also->giveWay();
    for (Drive& d : m.drives)
        if (d.volume && d.volume.get() != also) d.volume->giveWay();
    errno = error;
    return true;
}

std::string HostVolume::hostDirectory(const std::string& path) {
    uint16_t error;
    Directory* d = directory(path, &error, false);
    if (!d) return {};
    return d->relative.empty() ? root_ : root_ + "/" + d->relative;
}

HostVolume::HostVolume(std::string root) : root_(std::move(root)), prefetch_(std::make_unique<DirectoryPrefetch>()) {}

// The listings first: while one is there, a worker may be reading in its
// directory.
HostVolume::~HostVolume() {
    byPath_.clear();
    directories_.clear();
    spare_.clear();
}

// Entries whose room a reading keeps for the next.
constexpr size_t roomKept = 4096;

void HostVolume::read(Descriptor fd, Directory* d, bool root, const std::vector<Found>& found, std::string* names) {
    Listing* listing = &d->cached->listing;
    listing->prefetch = prefetch_.get();
    listing->clear();
    listing->hostDirectory = std::move(fd);
    // The names go to the listing, whose entries point into them; the
    // listing's old room comes back to be read into next.
    listing->hostNames.swap(*names);
    const std::string& kept = listing->hostNames;
    auto name = [&](const Found& f) { return std::string_view(kept.data() + f.name, f.length); };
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
        if (found[i].directory) e.attributes |= attrDirectory;
        if (hostNames_[i][0] == '.') e.attributes |= attrHidden;
        e.detailed = false;
        e.hostName = hostNames_[i];
    }
    if (prefetching_) prefetch_->queue(listing->hostDirectory.get(), listing->entries);
    // The room a reading reuses stays small: one huge directory must not
    // hold its size for the rest of a walk.
    if (found_.capacity() > roomKept || foundNames_.capacity() > 32 * roomKept) {
        found_ = {};
        foundNames_ = {};
    }
    if (hostNames_.capacity() > roomKept) {
        hostNames_ = {};
        shortNames_ = {};
    }
}

const Listing* HostVolume::list(const std::string& path, uint16_t* error, bool fresh, uint32_t* number) {
    Directory* d = directory(path, error, fresh);
    if (!d) return nullptr;
    if (number) *number = d->number;
    letGoOfRecords();  // never this one: its listing is cached
    return &d->cached->listing;
}

const Listing* HostVolume::listNumbered(uint32_t number, uint16_t* error) {
    Directory* d = numbered(number);
    if (!d) {
        *error = errPathNotFound;
        return nullptr;
    }
    if (d->cached) {
        d->used = ++clock_;
        d->cached->lastUse = clock_;
        return &d->cached->listing;
    }
    return list(d->path, error);
}

HostVolume::Directory* HostVolume::known(const std::string& path) {
    for (Directory* d : recent_)
        if (d && d->path == path) return d;
    auto found = byPath_.find(path);
    if (found == byPath_.end()) return nullptr;
    recent_[nextRecent_++ % std::size(recent_)] = found->second;
    return found->second;
}

HostVolume::Directory* HostVolume::numbered(uint32_t number) {
    if (lastNumbered_ && lastNumbered_->number == number) return lastNumbered_;
    auto found = directories_.find(number);
    if (found == directories_.end()) return nullptr;
    return lastNumbered_ = found->second.get();
}

HostVolume::Directory* HostVolume::newDirectory(const std::string& path) {
    // Past four thousand million directories, numbers still held are passed over.
    while (nextNumber_ == noParent || directories_.count(nextNumber_)) ++nextNumber_;
    auto made = std::make_unique<Directory>();
    Directory* d = made.get();
    d->path = path;
    d->number = nextNumber_++;
    directories_.emplace(d->number, std::move(made));
    byPath_.emplace(d->path, d);
    recent_[nextRecent_++ % std::size(recent_)] = d;
    return d;
}

HostVolume::Directory* HostVolume::directory(const std::string& path, uint16_t* error, bool fresh) {
    Directory* d = known(path);
    if (d) d->used = ++clock_;
    if (d && d->cached) {
        CachedListing& k = *d->cached;
        k.lastUse = ++clock_;
        if (!fresh) return d;
        int64_t now = coarseNow();
        if (now - k.checkedAt < freshFor) return d;
        // Still the directory read, and unchanged since.
        struct stat st;
        if (fstat(k.listing.hostDirectory.get(), &st) == 0 && st.st_nlink > 0 && changeTime(st) == k.modified) {
            k.checkedAt = now;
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
    uint32_t parentNumber = noParent;
    HostListing got;  // the directory opened, and its entries when they were prefetched
    int64_t modified = 0;
    struct stat st;
    if (path.empty()) {
        got.directory.reset(
            withDescriptor([&] { return open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, this));
    } else {
        size_t cut = path.rfind('\\');
        Directory* parent = directory(cut == std::string::npos ? std::string() : path.substr(0, cut), error, false);
        if (!parent) return nullptr;
        parentNumber = parent->number;
        const Listing& above = parent->cached->listing;
        const Entry* e = above.find(cut == std::string::npos ? path : path.substr(cut + 1));
        if (!e || !(e->attributes & attrDirectory) || e->hostName.empty()) {
            *error = errPathNotFound;
            return nullptr;
        }
        relative = parent->relative.empty() ? std::string(e->hostName) : parent->relative + "/";
        if (!parent->relative.empty()) relative += e->hostName;
        // Prefetched entries serve only while they are as good as entries
        // read now; else the directory is read again from its start.
        if (above.takeOpened(*e, &got) && got.entriesRead && coarseNow() - got.readAt >= freshFor) {
            got.entriesRead = false;
            lseek(got.directory.get(), 0, SEEK_SET);
        }
        if (!got.directory) {
            got.directory.reset(withDescriptor(
                [&] {
                    return openat(above.hostDirectory.get(), e->hostName.data(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                },
                this));
        }
        // Its change time came with its details in the parent, which the
        // search that returned it asked for: taken before the directory is
        // read, it can only make a later search read it once more.
        modified = e->modified;
    }
    // Read here, by the program, unless a worker read it: an error met on
    // the way is the program's, never an end of the entries.
    int fd = got.directory.get();
    int failed = fd < 0 || (modified == 0 && fstat(fd, &st) != 0) ? errno : 0;
    if (!failed && !got.entriesRead) failed = readSorted(fd, &found_, &foundNames_);
    if (failed) {
        *error = directoryError(failed, path.empty());
        return nullptr;
    }
    if (modified == 0) modified = changeTime(st);
    if (!d) d = newDirectory(path);
    d->relative = std::move(relative);
    d->parent = parentNumber;
    if (!d->cached) {
        if (cached_.size() >= cachedAtMost_) forgetOldest();
        if (spare_.empty()) {
            d->cached = std::make_unique<CachedListing>();
        } else {
            d->cached = std::move(spare_.back());
            spare_.pop_back();
        }
        cached_.push_back(d->number);
    }
    if (got.entriesRead) {
        d->cached->checkedAt = got.readAt;
        read(std::move(got.directory), d, path.empty(), got.found, &got.names);
        prefetch_->recycle(std::move(got));
    } else {
        d->cached->checkedAt = coarseNow();
        read(std::move(got.directory), d, path.empty(), found_, &foundNames_);
    }
    d->cached->modified = modified;
    useAbove(d->parent);
    d->used = ++clock_;
    d->cached->lastUse = clock_;
    ++hostReads_;
    // The two tables' nodes and buckets besides the record.
    size_t bytes =
        sizeof(Directory) + 8 * sizeof(void*) + d->path.capacity() + d->relative.capacity() + d->names.memoryUsed();
    recordBytes_ += bytes - d->bytes;
    d->bytes = bytes;
    return d;
}

// The directories above one just read count as used just before it, the
// root first: a walk comes back to each, and one let go would be read
// again, its subdirectories queued for prefetch again, the walked ones
// among them.
void HostVolume::useAbove(uint32_t number) {
    Directory* d = number == noParent ? nullptr : numbered(number);
    if (!d) return;
    useAbove(d->parent);
    d->used = ++clock_;
    if (d->cached) d->cached->lastUse = clock_;
}

// Lets the less recently used half of the listings go at once, so that a
// walk over a large tree pays for it only every so often.
void HostVolume::forgetOldest() {
    std::vector<uint64_t> uses;
    uses.reserve(cached_.size());
    for (uint32_t n : cached_) uses.push_back(numbered(n)->cached->lastUse);
    auto middle = uses.begin() + uses.size() / 2;
    std::nth_element(uses.begin(), middle, uses.end());
    uint64_t oldest = *middle;
    size_t stays = 0;
    for (uint32_t n : cached_) {
        Directory* d = numbered(n);
        if (d->cached->lastUse < oldest)
            release(&d->cached);
        else
            cached_[stays++] = n;
    }
    cached_.resize(stays);
}

// A listing released keeps its room for the next directory read.
void HostVolume::release(std::unique_ptr<CachedListing>* cached) {
    Listing& listing = (*cached)->listing;
    listing.clear();
    listing.hostDirectory.reset();
    if (listing.entries.capacity() > 1024) listing.entries = {};
    spare_.push_back(std::move(*cached));
}

void HostVolume::forget(Directory* d) {
    if (!d->cached) return;
    release(&d->cached);
    cached_.erase(std::find(cached_.begin(), cached_.end(), d->number));
}

void HostVolume::giveWay() {
    prefetch_->giveWay();
    for (uint32_t n : cached_) numbered(n)->cached->listing.closeOpened();
    // The listing used last stays: a caller may be holding it.
    if (cached_.size() >= 2) forgetOldest();
    cachedAtMost_ = std::max<size_t>(2, cached_.size());
}

// The directories read so far are where the walk goes on (the root's
// subdirectories first of all): theirs are queued now.
void HostVolume::walkBegins() {
    if (prefetching_) return;
    prefetching_ = true;
    for (uint32_t n : cached_) {
        Listing& listing = numbered(n)->cached->listing;
        prefetch_->queue(listing.hostDirectory.get(), listing.entries);
    }
}

// Lets go of the records of directories no find can be in (none with a
// listing cached, or above one), the least recently used first, down to
// half the room: only of those whose names their entries alone decide, so
// that reading one again names its entries as before.
void HostVolume::letGoOfRecords() {
    if (recordBytes_ <= letGoAt_) return;
    for (uint32_t n : cached_)
        for (Directory* d = numbered(n); d && !d->pinned; d = d->parent == noParent ? nullptr : numbered(d->parent))
            d->pinned = true;
    std::vector<std::pair<uint64_t, Directory*>> idle;
    for (const auto& [number, d] : directories_)
        if (!d->pinned && !d->changedByProgram && d->names.namesOnlyTheirEntries()) idle.emplace_back(d->used, d.get());
    std::sort(idle.begin(), idle.end());
    for (const auto& [used, d] : idle) {
        if (recordBytes_ <= recordRoom / 2) break;
        recordBytes_ -= d->bytes;
        byPath_.erase(d->path);
        directories_.erase(d->number);
    }
    for (const auto& [number, d] : directories_) d->pinned = false;
    std::fill(std::begin(recent_), std::end(recent_), nullptr);
    lastNumbered_ = nullptr;
    letGoAt_ = std::max(recordRoom, 2 * recordBytes_);
}

void HostVolume::changed(const std::string& path) {
    if (Directory* d = known(path)) {
        d->changedByProgram = true;
        forget(d);
    }
    // Nor does what a worker read of it before the change serve.
    if (path.empty()) return;
    size_t cut = path.rfind('\\');
    Directory* parent = known(cut == std::string::npos ? std::string() : path.substr(0, cut));
    if (parent && parent->cached)
        parent->cached->listing.forgetRead(cut == std::string::npos ? path : path.substr(cut + 1));
}

bool HostVolume::holdsName(const std::string& dosName) const {
    return std::all_of(dosName.begin(), dosName.end(),
                       [](char c) { return c == '.' || typedAsItself(static_cast<unsigned char>(c)); });
}

}  // namespace dos::host

// Handle file services: create (3Ch), open (3Dh), close (3Eh), read (3Fh)
// and write (40h) on the machine's drives, and the canonical name of a
// path (60h).
//
// A name is an optional drive and one 8+3 name in that drive's current
// directory; it is found through the volume's listing, so B:X.HEX reaches
// the host file x.hex, and a new file is created under its DOS name. No
// name reaches outside the drive's directory: separators, "." and "..",
// device names and characters DOS forbids are refused, and the host file is
// opened relative to the directory without following a symbolic link.
//
// Host errors come back as DOS's: a full disk as a short write count, a
// read-only file system or a directory we may not write in as a
// write-protected disk, a file we may not write as access denied, a
// missing or unreadable mount as a drive that is not ready, anything else
// as a general failure. Reads and writes go through the handle's disk cache
// (disk_cache.h); a full disk that only the writing of a held window meets
// shows as a short count at a later write, or as error 39 at the close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/dos.h"
#include "dos/host/disk_cache.h"
#include "dos/host/machine.h"
#include "dos/host/names.h"
#include "dos/host/paths.h"

namespace dos {

using namespace dos::host;

namespace {

struct FileName {
    int drive = 0;
    std::string dosName;  // "NAME.EXT", upper case
};

// A name as DOS reads it from a path: its blanks dropped (" X.COM", "X.COM "
// and "X .COM" all reach X.COM on a FAT disk).
std::string withoutBlanks(const char* text) {
    std::string s;
    for (; *text; ++text)
        if (*text != ' ') s += *text;
    return s;
}

// "NAME.EXT" as a directory keeps it: upper case, a name part over 8 or a
// type over 3 characters cut, a dot with nothing after it dropped.
std::string storedName(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    size_t dot = s.find('.');
    std::string base = s.substr(0, std::min<size_t>(dot, 8));
    std::string type = dot == std::string::npos ? "" : s.substr(dot + 1, 3);
    return type.empty() ? base : base + "." + type;
}

// Parses "X:NAME.EXT" as DOS does: blanks dropped, letters upper-cased, a
// name part over 8 or a type over 3 characters cut, a dot with nothing
// after it dropped. `notFound` is the code DOS gives for a malformed name:
// file not found when opening, path not found when creating.
bool parseName(const char* text, uint16_t notFound, FileName* name, uint16_t* error) {
    Machine& m = machine();
    std::string s = withoutBlanks(text);
    name->drive = m.currentDrive;
    if (s.size() >= 2 && s[1] == ':') {
        char letter = s[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        if (letter < 'A' || letter > 'Z' || !m.drive(letter - 'A')) {
            *error = errPathNotFound;
            return false;
        }
        name->drive = letter - 'A';
        s.erase(0, 2);
    } else if (!m.drive(name->drive)) {
        *error = errPathNotFound;
        return false;
    }
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (s.find_first_of("\\/") != std::string::npos) {  // no directories in a name here
        *error = errPathNotFound;
        return false;
    }
    if (s == "." || s == "..") {  // the directories themselves
        *error = errAccessDenied;
        return false;
    }
    size_t dot = s.find('.');
    std::string base = s.substr(0, dot);
    std::string type = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (base.empty() || type.find('.') != std::string::npos) {
        *error = notFound;
        return false;
    }
    for (unsigned char c : base + type) {
        if (!allowedInName(c)) {
            *error = notFound;
            return false;
        }
    }
    name->dosName = storedName(s);
    char fcb[11];
    toFcbName(name->dosName, fcb);
    if (isDeviceName(fcb)) {  // devices are not opened as files here
        *error = errAccessDenied;
        return false;
    }
    return true;
}

// The host directory of the drive's current directory, opened; -1 with
// `error` set when the drive holds no host files or cannot be read.
int openDirectory(const FileName& name, const std::string& directory, uint16_t* error) {
    Volume& volume = *machine().drives[name.drive].volume;
    if (!dynamic_cast<HostVolume*>(&volume)) {  // a memory volume holds no file contents
        *error = errInvalidFunction;
        return -1;
    }
    std::string host = volume.hostDirectory(directory);
    int fd =
        host.empty() ? -1 : withDescriptor([&] { return ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        *error = !host.empty() && outOfDescriptors(errno) ? uint16_t{errTooManyOpenFiles} : uint16_t{errNotReady};
    return fd;
}

uint16_t openError(int error) {
    switch (error) {
        case ENOENT:
            return errFileNotFound;
        case EROFS:
            return errWriteProtect;
        case EMFILE:
        case ENFILE:
            return errTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case ELOOP:  // a symbolic link put there since the listing
        case EISDIR:
        case ETXTBSY:
            return errAccessDenied;
        default:
            return errGeneralFailure;
    }
}

// A write's host error other than a full disk.
uint16_t writeError(int error) {
    return error == EROFS || error == EPERM || error == EACCES ? uint16_t{errWriteProtect}
                                                               : uint16_t{errGeneralFailure};
}

// Puts an opened host file into the table under the sharing rule.
Result enter(int fd, const FileName& name, const std::string& directory, uint8_t access, uint8_t sharing,
             bool truncate) {
    Machine& m = machine();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {true, errAccessDenied};
    }
    if (!m.files.sharingAllows(st.st_dev, st.st_ino, access, sharing)) {
        ::close(fd);
        return {true, errSharingViolation};
    }
    int handle = m.files.freeHandle();
    if (handle < 0) {
        ::close(fd);
        return {true, errTooManyOpenFiles};
    }
    if (!m.files.shareWithOtherProcesses(fd, st.st_dev, st.st_ino, access, sharing)) {
        ::close(fd);
        return {true, errSharingViolation};
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        m.files.unshare(st.st_dev, st.st_ino);
        return {true, e == EROFS || e == EPERM || e == EACCES ? uint16_t{errWriteProtect} : openError(e)};
    }
    // Opened without waiting (a special file swapped in would block); the
    // reads and writes that follow wait as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    OpenFile& open = m.files.handles[handle];
    open.kind = OpenFile::file;
    open.fd = fd;
    open.access = access;
    open.sharing = sharing;
    open.hostDevice = st.st_dev;
    open.hostInode = st.st_ino;
    open.drive = name.drive;
    open.directory = directory;
    open.written = truncate;
    if (truncate) m.drives[name.drive].volume->changed(directory);
    return {false, static_cast<uint16_t>(handle)};
}

// A name parsed and looked up in its drive's current directory: `entry`
// null when there is no such name there. False with `error` set when the
// name is refused or the directory cannot be read.
struct Located {
    FileName name;
    std::string directory;
    const Entry* entry = nullptr;
};

bool locate(const char* path, uint16_t notFound, Located* found, uint16_t* error) {
    if (!parseName(path, notFound, &found->name, error)) return false;
    Drive& drive = machine().drives[found->name.drive];
    if (!drive.volume->holdsName(found->name.dosName)) {
        *error = notFound;
        return false;
    }
    found->directory = drive.currentDirectory;
    const Listing* listing = drive.volume->list(found->directory, error, true);
    if (!listing) return false;
    found->entry = listing->find(found->name.dosName);
    return true;
}

}  // namespace

Result openFile(const char* path, uint8_t mode) {
    logCall(0x213D);
    Machine& m = machine();
    uint8_t access = mode & 0x07;
    uint8_t sharing = mode & 0x70;
    if (access > openReadWrite || sharing > openShareDenyNone) return {true, errInvalidAccess};
    Located found;
    uint16_t error;
    if (!locate(path, errFileNotFound, &found, &error)) return {true, error};
    const FileName& name = found.name;
    const std::string& directory = found.directory;
    const Entry* entry = found.entry;
    if (!entry) return {true, errFileNotFound};
    if (entry->attributes & (attrDirectory | attrVolumeLabel)) return {true, errAccessDenied};
    if (access != openRead && (entry->attributes & attrReadOnly)) return {true, errAccessDenied};
    if (m.files.freeHandle() < 0) return {true, errTooManyOpenFiles};
    int dir = openDirectory(name, directory, &error);
    if (dir < 0) return {true, error};
    int flags = access == openRead ? O_RDONLY : access == openWrite ? O_WRONLY : O_RDWR;
    int fd = withDescriptor(
        [&] { return openat(dir, entry->hostName.data(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    int e = errno;
    ::close(dir);
    if (fd < 0) return {true, openError(e)};
    return enter(fd, name, directory, access, sharing, false);
}

Result createFile(const char* path, uint8_t attributes) {
    logCall(0x213C);
    Machine& m = machine();
    if (attributes & (attrDirectory | attrVolumeLabel)) return {true, errAccessDenied};
    Located found;
    uint16_t error;
    if (!locate(path, errPathNotFound, &found, &error)) return {true, error};
    const FileName& name = found.name;
    const std::string& directory = found.directory;
    const Entry* entry = found.entry;
    if (entry && (entry->attributes & (attrDirectory | attrVolumeLabel | attrReadOnly))) {
        return {true, errAccessDenied};
    }
    if (m.files.freeHandle() < 0) return {true, errTooManyOpenFiles};
    std::string hostName = entry ? std::string(entry->hostName) : name.dosName;
    int dir = openDirectory(name, directory, &error);
    if (dir < 0) return {true, error};
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd;
    if (entry) {
        // Replaced: emptied only once the sharing rule has let it be opened.
        fd = withDescriptor([&] { return openat(dir, hostName.c_str(), flags); });
    } else {
        // Never through a link or over something the listing does not show.
        mode_t permissions = (attributes & attrReadOnly) ? 0444 : 0666;
        fd = withDescriptor([&] { return openat(dir, hostName.c_str(), flags | O_CREAT | O_EXCL, permissions); });
    }
    int e = errno;
    ::close(dir);
    if (fd < 0) {
        if (entry) return {true, openError(e)};
        switch (e) {
            case EEXIST:
                return {true, errAccessDenied};
            case ENOSPC:  // no room for another directory entry
            case EDQUOT:
                return {true, errAccessDenied};
            case EACCES:
            case EPERM:
            case EROFS:
                return {true, errWriteProtect};
            default:
                return {true, openError(e)};
        }
    }
    if (!entry) m.drives[name.drive].volume->changed(directory);
    return enter(fd, name, directory, openReadWrite, openShareCompatibility, entry != nullptr);
}

Result canonicalName(const char* path, char* canonical) {
    logCall(0x2160);
    Machine& m = machine();
    ResolvedPath resolved;
    uint16_t error;
    if (!resolvePath(withoutBlanks(path).c_str(), true, &resolved, &error)) return {true, error};
    // Drives mounted on one host directory are one disk: the file is named
    // on the first of them, as DOS names a substituted drive's files on the
    // drive they are on.
    int drive = resolved.drive;
    struct stat mine;
    auto* volume = dynamic_cast<HostVolume*>(m.drives[drive].volume.get());
    if (volume && stat(volume->root().c_str(), &mine) == 0) {
        for (int other = 0; other < drive; ++other) {
            auto* v = m.drive(other) ? dynamic_cast<HostVolume*>(m.drives[other].volume.get()) : nullptr;
            struct stat st;
            if (v && stat(v->root().c_str(), &st) == 0 && st.st_dev == mine.st_dev && st.st_ino == mine.st_ino) {
                drive = other;
                break;
            }
        }
    }
    std::string name = resolved.name == "." || resolved.name == ".." ? resolved.name : storedName(resolved.name);
    std::string text = std::string(1, static_cast<char>('A' + drive)) + ":\\" + resolved.directory;
    if (!resolved.directory.empty() && !name.empty()) text += '\\';
    text += name;
    if (text.size() > 127) return {true, errPathNotFound};
    text.copy(canonical, text.size());
    canonical[text.size()] = 0;
    return {false, 0};
}

Result closeFile(uint16_t handle) {
    logCall(0x213E);
    Machine& m = machine();
    OpenFile* open = m.files.find(handle);
    if (!open) return {true, errInvalidHandle};
    int error = 0;
    if (open->kind == OpenFile::file) {
        error = settleCache(open->fd, open->cache);
        if (!error) error = open->cache.lateError;
        if (::close(open->fd) != 0 && errno != EINTR && !error) error = errno;
        if (open->written) {
            if (Drive* d = m.drive(open->drive)) d->volume->changed(open->directory);
        }
    }
    dev_t device = open->hostDevice;
    ino_t inode = open->hostInode;
    bool wasFile = open->kind == OpenFile::file;
    *open = OpenFile{};
    if (wasFile) m.files.unshare(device, inode);
    if (!error) return {false, 0};
    return {true, isDiskFull(error) ? uint16_t{errDiskFull} : writeError(error)};
}

Result readFile(uint16_t handle, void* buffer, uint16_t count) {
    logCall(0x213F);
    Machine& m = machine();
    OpenFile* open = m.files.find(handle);
    if (!open) return {true, errInvalidHandle};
    if (open->kind != OpenFile::file) return {true, errInvalidFunction};  // devices are not read here
    if (open->access == openWrite) return {true, errAccessDenied};
    m.files.settleOthers(*open);
    Transfer t = cachedRead(open->fd, open->cache, buffer, count);
    if (t.error) return {true, errGeneralFailure};
    return {false, static_cast<uint16_t>(t.done)};
}

Result writeFile(uint16_t handle, const void* buffer, uint16_t count) {
    logCall(0x2140);
    Machine& m = machine();
    OpenFile* open = m.files.find(handle);
    if (!open) return {true, errInvalidHandle};
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (open->kind == OpenFile::device) {
        // Standard output and standard error are the console.
        if (handle != 1 && handle != 2) return {true, errInvalidFunction};
        for (uint16_t i = 0; i < count; ++i) m.output.put(static_cast<char>(bytes[i]));
        return {false, count};
    }
    if (open->access == openRead) return {true, errAccessDenied};
    open->written = true;
    m.files.settleOthers(*open);
    if (count == 0) {  // a write of nothing sets the file's end where it stands
        int error = settleCache(open->fd, open->cache);
        off_t here = error ? -1 : lseek(open->fd, 0, SEEK_CUR);
        if (error && isDiskFull(error)) return {true, errDiskFull};
        if (here < 0 || ftruncate(open->fd, here) != 0) return {true, writeError(error ? error : errno)};
        return {false, 0};
    }
    Transfer t = cachedWrite(open->fd, open->cache, bytes, count);
    if (t.error && !isDiskFull(t.error)) return {true, writeError(t.error)};
    return {false, static_cast<uint16_t>(t.done)};
}

Result moveFilePointer(uint16_t handle, SeekOrigin origin, int32_t offset) {
    logCall(0x2142);
    Machine& m = machine();
    OpenFile* open = m.files.find(handle);
    if (!open) return {true, errInvalidHandle};
    if (open->kind != OpenFile::file || origin > seekFromEnd) return {true, errInvalidFunction};
    // What the cache holds or has read ahead is settled first: the host
    // file's position is then the program's.
    m.files.settleOthers(*open);
    if (int error = settleCache(open->fd, open->cache)) {
        return {true, isDiskFull(error) ? uint16_t{errDiskFull} : writeError(error)};
    }
    const int whence = origin == seekFromStart ? SEEK_SET : origin == seekFromHere ? SEEK_CUR : SEEK_END;
    off_t at = lseek(open->fd, offset, whence);
    // A position before the file's start, which DOS would take and fail
    // the next transfer at, is refused here.
    if (at < 0) return {true, errInvalidFunction};
    return {false, static_cast<uint16_t>(at)};
}

}  // namespace dos

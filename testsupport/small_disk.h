// A real small disk for tests of full and read-only disks: a tmpfs of a
// given size mounted on a fresh temporary directory, unmounted and
// removed when the test ends. Mounting needs root; where it is not allowed
// `mounted()` is false and `why()` says so, for a skip message.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace testsupport {

class SmallDisk {
public:
    // `files` > 0 limits the files and directories it can hold, its root among them.
    explicit SmallDisk(size_t bytes, int files = 0) {
        std::string templ = (std::filesystem::temp_directory_path() / "smalldisk.XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            why_ = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        path_ = templ;
        std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (files > 0) options += ",nr_inodes=" + std::to_string(files);
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // From now on the disk is a read-only file system, its files kept.
    bool makeReadOnly() {
        return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace testsupport

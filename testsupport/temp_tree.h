// A temporary host directory tree, removed when the test ends.
#pragma once

#include <string>

namespace testsupport {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& path() const { return root_; }
    std::string operator/(const std::string& relative) const { return root_ + "/" + relative; }
    // Both create missing parent directories.
    void file(const std::string& relative, const std::string& content = "") const;
    void dir(const std::string& relative) const;
    std::string read(const std::string& relative) const;

private:
    std::string root_;
};

}  // namespace testsupport

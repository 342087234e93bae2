/*
 * Makes a uniquely named directory under the system's temporary folder, fills and reads files in
 * it, and removes it with the object, even when a test has taken permissions away.
 */
#include "testsupport/temp_tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempTree::TempTree() {
    std::string templ = (fs::temp_directory_path() / "dostree.XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
}

TempTree::~TempTree() {
    // Errors go into ec, so that nothing here throws out of the destructor.
    std::error_code ec;
    // Make everything writable and searchable again so it can go.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A directory gets its permissions back before the iterator steps into it. Symbolic links
        // are skipped because permissions() follows them and would change the target.
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

void TempTree::file(const std::string& relative, const std::string& content) const {
    fs::path p = fs::path(root_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void TempTree::dir(const std::string& relative) const { fs::create_directories(fs::path(root_) / relative); }

std::string TempTree::read(const std::string& relative) const {
    std::ifstream in(fs::path(root_) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport

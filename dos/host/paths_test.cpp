#include "dos/host/paths.h"

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host/machine.h"

using namespace dos;
using namespace dos::host;

namespace {

struct PathCase {
    const char* current;  // drive C's current directory
    const char* path;
    bool lastIsName;
    const char* directory;  // null: refused with `error`
    const char* name = "";
    uint16_t error = 0;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << "\" from \"" << c.current << '"'; }

class Paths : public testing::TestWithParam<PathCase> {};

TEST_P(Paths, ResolveFromWhereTheDriveStands) {
    const PathCase& c = GetParam();
    Machine& m = resetMachine();
    auto volume = std::make_shared<MemoryVolume>();
    for (const char* dir : {"A", "A\\B", "A\\B\\C", "AB", "X"}) volume->addDirectory(dir);
    volume->addFile("A\\B\\F.TXT");
    m.drives[2].volume = volume;
    m.drives[2].currentDirectory = c.current;
    ResolvedPath resolved;
    uint16_t error = 0;
    bool ok = resolvePath(c.path, c.lastIsName, &resolved, &error);
    if (!c.directory) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        return;
    }
    ASSERT_TRUE(ok) << "error " << error;
    EXPECT_EQ(resolved.drive, 2);
    EXPECT_EQ(resolved.directory, c.directory);
    if (c.lastIsName) {
        EXPECT_EQ(resolved.name, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, Paths,
    testing::Values(PathCase{"", "C:\\A\\B", false, "A\\B"},
                    // The current directory and those above it, in any case and with either separator.
                    PathCase{"A\\B\\C", "C:\\A\\B", false, "A\\B"},
                    PathCase{"A\\B\\C", "c:\\a\\b\\c", false, "A\\B\\C"}, PathCase{"A", "C:/A/B", false, "A\\B"},
                    // Names that begin alike are other directories.
                    PathCase{"A\\B", "C:\\AB", false, "AB"}, PathCase{"AB", "C:\\A\\B", false, "A\\B"},
                    PathCase{"A\\B", "C:\\A\\B\\", false, "A\\B"}, PathCase{"A\\B", "C:\\A\\.\\B", false, "A\\B"},
                    PathCase{"A\\B", "C:\\A\\B\\..\\..", false, ""}, PathCase{"A\\B", "C:..", false, "A"},
                    PathCase{"A\\B", "C:C", false, "A\\B\\C"}, PathCase{"A\\B", "C:\\", false, ""},
                    // Refused.
                    PathCase{"A\\B", "C:\\A\\B\\NONE", false, nullptr, "", errPathNotFound},
                    PathCase{"A\\B", "C:\\A\\\\B", false, nullptr, "", errPathNotFound},
                    PathCase{"A\\B", "C:\\A\\B.", false, nullptr, "", errPathNotFound},
                    PathCase{"A\\B", "C:\\A\\B\\F.TXT", false, nullptr, "", errPathNotFound},  // a file is no directory
                    PathCase{"", "C:..", false, nullptr, "", errPathNotFound},
                    PathCase{"", "Q:\\", false, nullptr, "", errInvalidDrive},
                    // The last component a name.
                    PathCase{"A\\B", "C:\\A\\B\\*.*", true, "A\\B", "*.*"},
                    PathCase{"A\\B", "C:F.TXT", true, "A\\B", "F.TXT"},
                    PathCase{"", "C:\\????????", true, "", "????????"}, PathCase{"A", "C:", true, "A", ""},
                    PathCase{"A", "C:\\A\\B\\C\\", true, "A\\B\\C", ""},
                    PathCase{"A", "C:\\A\\NONE\\*.*", true, nullptr, "", errPathNotFound}));

}  // namespace

#include "hexconv/file_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "hexconv/testing/disk_fixture.h"

namespace hexconv {
namespace {

// Drives A and B on one directory, with SUB below; C on a directory of its
// own. B is current, its current directory SUB.
class FileIdentity : public testing::DiskFixture {
protected:
    testsupport::TempTree other;

    FileIdentity() {
        put("X.COM", "x");
        put("SUB/X.COM", "in sub");
        m.drives[2].volume = std::make_shared<dos::host::HostVolume>(other.path());
        m.currentDrive = 1;
        m.drives[1].currentDirectory = "SUB";
    }
};

struct Spelling {
    const char* first;
    const char* second;
    bool oneFile;
};

// Each pair on DOS 5, where the system names the file, and on DOS 2,
// where the converter does.
TEST_F(FileIdentity, EverySpellingOfAFileIsThatFileAndNoOther) {
    const Spelling spellings[] = {
        {"B:X.COM", "X.COM", true},
        {"B:X.COM", "B:\\SUB\\X.COM", true},
        {"B:X.COM", "B:.\\X.COM", true},
        {"B:X.COM", "B:..\\SUB\\X.COM", true},
        {"B:X.COM", "B:X.COM ", true},
        {"B:X.COM", "B: X.COM", true},
        {"B:X.COM", "B:X.COMZ", true},
        {"B:X.COM", "B:x.com", true},
        {"B:ABCDEFGH.HEX", "B:ABCDEFGHIJ.HEXX", true},
        {"B:X", "B:X.", true},
        {"B:\\X.COM", "B:..\\X.COM", true},
        {"B:\\X.COM", "B:\\.\\SUB\\..\\X.COM", true},
        // Not the same file.
        {"B:X.COM", "B:\\X.COM", false},  // the root's, not SUB's
        {"B:X.COM", "B:X.CO", false},
        {"B:X.COM", "B:XX.COM", false},
        {"B:X.COM", "B:X", false},
        {"B:X.COM", "C:X.COM", false},
        {"B:X.COM", "B:X?COM", false},
    };
    for (dos::Version version : {dos::Version{5, 0}, dos::Version{2, 0}}) {
        m.version = version;
        for (const Spelling& s : spellings) {
            EXPECT_EQ(namesOneFile(s.first, s.second), s.oneFile)
                << s.first << " and " << s.second << " on DOS " << int{version.major};
        }
    }
}

TEST_F(FileIdentity, OnDosTwoTheNameIsMadeFromTheCurrentDirectory) {
    m.version = {2, 0};
    m.drives[2].currentDirectory = "";
    const std::pair<const char*, const char*> cases[] = {
        {"X.COM", "B:\\SUB\\X.COM"},
        {"b:abcdefghij.text", "B:\\SUB\\ABCDEFGH.TEX"},
        {"B:\\", "B:\\"},
        {"B:..\\..\\X.COM", "B:\\X.COM"},  // never above the root
        {"B:/SUB//X.COM", "B:\\SUB\\X.COM"},
        {"C:X.COM", "C:\\X.COM"},
    };
    for (const auto& [name, expected] : cases) {
        char canonical[canonicalNameSize];
        ASSERT_TRUE(canonicalFileName(name, canonical)) << name;
        EXPECT_STREQ(canonical, expected) << name;
    }
    char canonical[canonicalNameSize];
    EXPECT_FALSE(canonicalFileName("Q:X.COM", canonical));
    EXPECT_EQ(m.calls[0x2160], 0u);  // DOS 2 has no such service
}

}  // namespace
}  // namespace hexconv

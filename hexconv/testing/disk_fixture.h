// For the converter's tests with files: drives A and B both on one host
// directory (as the default mount puts every letter on the working
// directory), the screen kept at every wait for a key, and helpers for
// conversions typed as a user types them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dos/host/keyboard.h"
#include "dos/host/volume.h"
#include "hexconv/converter_files.h"
#include "hexconv/testing/converter_fixture.h"
#include "hexconv/failure_report.h"
#include "testsupport/temp_tree.h"

namespace hexconv::testing {

class DiskFixture : public ConverterFixture {
protected:
    testsupport::TempTree tree;
    std::shared_ptr<dos::host::HostVolume> disk;
    // The screen (trimmed rows) each time the converter waited for a key or paused.
    std::vector<std::vector<std::string>> screensAtWaits;

    DiskFixture() {
        tree.dir("disk");
        disk = std::make_shared<dos::host::HostVolume>(tree / "disk");
        m.drives[0].volume = disk;
        m.drives[1].volume = disk;
        current = this;
        dos::host::setBeforeKeyWait([] { current->screensAtWaits.push_back(current->trimmedScreen()); });
    }
    ~DiskFixture() override {
        // Nothing the converter held outlives the test's machine.
        closeAllFiles();
        current = nullptr;
    }

    void put(const std::string& name, const std::string& content) const { tree.file("disk/" + name, content); }
    std::string get(const std::string& name) const { return tree.read("disk/" + name); }
    bool exists(const std::string& name) const { return std::ifstream(tree / ("disk/" + name)).good(); }

    // Row 25 at each wait, in order.
    std::vector<std::string> statusRowsAtWaits() const {
        std::vector<std::string> rows;
        for (const auto& screen : screensAtWaits) rows.push_back(screen[24]);
        return rows;
    }

    // The failure report's row: the one row that holds the text, and the
    // empty row after it.
    std::string reportRow() const {
        std::vector<std::string> screen = trimmedScreen();
        for (size_t r = 0; r + 1 < screen.size(); ++r) {
            if (screen[r].find(" in line ") != std::string::npos) {
                EXPECT_EQ(screen[r + 1], "") << "no empty row after the report";
                return screen[r];
            }
        }
        return "";
    }

    static std::string report(uint8_t code, int line) {
        return std::string(failureMessage(code)) + " in line " + std::to_string(line);
    }

private:
    static inline DiskFixture* current = nullptr;
};

// Bytes of a given length: a pattern with every value in it.
inline std::string patternBytes(size_t length) {
    std::string bytes(length, 0);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

}  // namespace hexconv::testing

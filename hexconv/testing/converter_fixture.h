// For the converter's in-process tests: a fresh machine with memory volumes
// on drives A and B, keys scripted as a pipe delivers them, and the screen
// read back by 1-based rows and columns.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/host/machine.h"
#include "dos/host/volume.h"
#include "hexconv/converter_state.h"
#include "hexconv/menu.h"
#include "hexconv/text_console.h"

namespace hexconv::testing {

class ConverterFixture : public ::testing::Test {
protected:
    dos::host::Machine& m = dos::host::resetMachine();
    std::shared_ptr<dos::host::MemoryVolume> driveA = std::make_shared<dos::host::MemoryVolume>();
    std::shared_ptr<dos::host::MemoryVolume> driveB = std::make_shared<dos::host::MemoryVolume>();

    ConverterFixture() {
        m.drives[0].volume = driveA;
        m.drives[1].volume = driveB;
    }

    void setWidth(int columns) { m.video.columns = columns; }

    // The console and the state as the menu leaves them for a conversion.
    void startAsTheMenuLeaves(int width) {
        setWidth(width);
        startConsole();
        state = ConverterState{};
        state.clearWidth = width - 1;
        state.workingBackground = 7;
        state.defaultDrive[0] = 'B';
        state.defaultDrive[1] = ':';
    }

    static void addFiles(dos::host::MemoryVolume& volume, const std::vector<std::string>& names) {
        for (const std::string& name : names) volume.addFile(name);
    }
    // NAME001.COM, NAME002.COM, ...
    static void addNumberedFiles(dos::host::MemoryVolume& volume, int count) {
        for (int i = 1; i <= count; ++i) {
            std::string digits = std::to_string(i);
            volume.addFile("F" + std::string(3 - digits.size(), '0') + digits + ".COM");
        }
    }

    // Row 1 to 25, all its columns.
    std::string row(int r) const { return m.video.rowText(r - 1); }
    // Row 1 to 25 with its trailing blanks removed.
    std::string trimmedRow(int r) const {
        std::string text = row(r);
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    std::vector<std::string> trimmedScreen() const {
        std::vector<std::string> rows;
        for (int r = 1; r <= 25; ++r) rows.push_back(trimmedRow(r));
        return rows;
    }
    uint8_t attributeAt(int r, int column) const { return m.video.cells[r - 1][column - 1].attribute; }
    int cursorRow() const { return m.video.cursorRow + 1; }
    int cursorColumn() const { return m.video.cursorColumn + 1; }

    // The calls of findFirst: one for every menu drawn.
    uint32_t menusDrawn() const { return m.calls[0x214E]; }

    // Runs the converter on the keys given; a run whose keys run out ends
    // with 1 while it waits for the next key, the screen as it was then.
    int runWithKeys(const std::string& keys) {
        m.keyboard.script(keys);
        return dos::host::runProgram([] { runConverter(); });
    }
};

// A screen row built from texts at their columns (1-based), blank elsewhere,
// trailing blanks removed.
inline std::string textsAt(std::initializer_list<std::pair<int, std::string>> texts) {
    std::string line;
    for (const auto& [column, text] : texts) {
        if (line.size() < static_cast<size_t>(column - 1)) line.resize(static_cast<size_t>(column - 1), ' ');
        line.replace(static_cast<size_t>(column - 1), text.size(), text);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

}  // namespace hexconv::testing

// Any key sequence into the finder's drive key and pattern entry (the
// bytes are scripted keys: a byte 0 and the next are one extended key).
// Input that runs out ends the run, which is fine. Checked on every input:
// the drive key's outcome, that the echo never erases the prompt and is
// only the stored characters, that the template is what the echo shows,
// and that nothing else of the search record changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/host/machine.h"
#include "subdirs/pattern_entry.h"

namespace {

const std::string drivePrompt = "Press ESC to terminate programme, or Press Disc Drive letter....";
const std::string patternPrompt = "\r\n\r\nNominate filename(s) (* and/or ? accepted).....";

void require(bool holds) {
    if (!holds) std::abort();
}

// A character the template may hold: one the table stores, "?" or a blank.
bool storable(char c) {
    if (c == ' ' || c == '?') return true;
    for (char stored : subdirs::acceptanceTable)
        if (stored == c && c != ' ' && c != '\\') return true;
    return false;
}

std::string padded(const std::string& part, size_t width) { return part + std::string(width - part.size(), ' '); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dos::host::Machine& m = dos::host::resetMachine();
    m.keyboard.script(std::string(reinterpret_cast<const char*>(data), size));
    subdirs::FinderSelection selection{};
    const subdirs::FinderSelection untouched = selection;
    bool completed = false;
    int code = dos::host::runProgram([&] {
        subdirs::readDriveKey(selection);
        subdirs::enterPattern(selection);
        completed = true;
    });

    const std::string& out = m.output.captured;
    require(out.compare(0, drivePrompt.size(), drivePrompt) == 0);
    if (size == 0) {
        require(code == 1 && m.inputEnded && out == drivePrompt);
        return 0;
    }
    uint8_t key = data[0];  // a byte 0 is an extended key: no character
    if (key >= 97 && key <= 127) key = static_cast<uint8_t>(key - 32);
    if (key < 65 || key > 95) {  // Esc or any key that names no drive
        require(code == 0 && !m.inputEnded && out == drivePrompt);
        require(std::memcmp(&selection, &untouched, sizeof selection) == 0);
        return 0;
    }
    char letter = static_cast<char>(key);
    require(selection.driveNumber == key - 64 && selection.driveLetter == letter);
    require(selection.startPath[0] == letter && selection.startPath[1] == ':' && selection.startPath[2] == 0);
    require(selection.searchRecord.driveNumber == selection.driveNumber);
    for (uint8_t b : selection.searchRecord.rest) require(b == 0);

    std::string head = drivePrompt + patternPrompt + letter + ":";
    require(out.compare(0, head.size(), head) == 0);
    // The echo on one screen line behind the colon: a backspace never goes
    // before the colon, and only stored characters, the dot, bells and the
    // erasing backspace-blank-backspace are written.
    std::string line;
    size_t cursor = 0;
    for (size_t i = head.size(); i < out.size(); ++i) {
        char c = out[i];
        if (c == 7) continue;
        if (c == 8) {
            require(cursor > 0);
            require(out.compare(i, 3, "\b \b") == 0);
            line.resize(--cursor);
            i += 2;
            continue;
        }
        require(c == '.' || (c != ' ' && storable(c)));
        line.push_back(c);
        ++cursor;
        require(cursor <= 12);
    }

    const char* templ = selection.searchRecord.patternTemplate;
    for (int i = 0; i < 11; ++i) require(storable(templ[i]));
    if (!completed) {
        require(code == 0 || (code == 1 && m.inputEnded));
        return 0;
    }
    require(code == -1 && !line.empty() && line[0] != '.');
    size_t dot = line.find('.');
    std::string name = line.substr(0, dot);
    std::string type = dot == std::string::npos ? "" : line.substr(dot + 1);
    require(name.size() <= 8 && type.size() <= 3 && type.find('.') == std::string::npos);
    require(std::string(templ, 11) == padded(name, 8) + padded(type, 3));
    return 0;
}

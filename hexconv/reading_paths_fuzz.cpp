// Function C over one text, twice: as it stands, where the converter takes
// its lines of digits many at once and its other lines where they stand,
// and with a byte 0 after every byte, which the reader drops but which
// leaves no line standing whole, so that every character goes through the
// reader one by one. Both runs must write the same binary file, show the
// same screens at every key wait (the checksum reports and the completion
// report with its count), end with the same count, checksum and colours,
// and call the video services alike; and the file must hold the bytes the
// rules decode from the text.
//
// The input is a recipe for a text mostly of lines as H writes them, long
// enough to cross the converter's 16 KiB buffers, with the other things a
// text can hold put in between: bytes 0, lone line feeds and carriage
// returns, byte 26, lines of other lengths, lower-case and invalid digits,
// checksum lines right and wrong, raw bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dos/host/keyboard.h"
#include "dos/host/machine.h"
#include "dos/host/volume.h"
#include "hexconv/converter_state.h"
#include "hexconv/checksum_number.h"
#include "hexconv/hex_format.h"
#include "hexconv/testing/hex_text_rules.h"
#include "hexconv/menu.h"
#include "hexconv/text_console.h"

namespace {

using namespace hexconv;

void require(bool holds) {
    if (!holds) std::abort();
}

// --- the text ------------------------------------------------------------------

struct Recipe {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

// The rules' checksum of a text: its data lines' bytes, modulo 2048.
uint16_t checksumByTheRules(const std::string& text) {
    uint32_t sum = 0;
    for (const std::string& line : rules::readByTheRules(text).lines) {
        if (line.empty() || line[0] == ';') continue;
        for (uint8_t b : rules::decodeByTheRules(line)) sum += b;
    }
    return static_cast<uint16_t>(sum % checksumModulus);
}

std::string writtenLine(uint32_t& random, bool lowerCase) {
    uint8_t bytes[bytesPerLine];
    for (uint8_t& b : bytes) {
        random = random * 1103515245u + 12345u;
        b = static_cast<uint8_t>(random >> 16);
    }
    char digits[2 * bytesPerLine];
    encodeLine(bytes, digits);
    std::string line(digits, sizeof digits);
    if (lowerCase)
        for (char& c : line) c = c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c;
    return line;
}

std::string makeText(Recipe& recipe) {
    uint32_t random = 7u * recipe.next() + 13u * recipe.next();
    std::string text;
    int checksumLines = 0;
    while (recipe.more() && text.size() < 200000) {
        uint8_t step = recipe.next();
        uint8_t kind = step >> 5, detail = step & 31;
        switch (kind) {
            case 0:
            case 1:
            case 2:  // lines as written, a few or many
                for (int i = 0; i < (kind == 2 ? 16 : 1) * (detail + 1); ++i)
                    text += writtenLine(random, false) + "\r\n";
                break;
            case 3: {  // a byte that the line rules act on, or one that is no digit
                static const char bytes[] = {0,   10,  13,  26,     10,     13,   ' ', ';',
                                             'G', 'g', ':', '\xff', '\x80', '\t', '0', 'A'};
                text += bytes[detail & 15];
                break;
            }
            case 4: {  // a line of digits with something of its own
                std::string line = writtenLine(random, detail & 1);
                switch (detail >> 1 & 7) {
                    case 0:
                        line += "\r";
                        break;  // a carriage return alone
                    case 1:
                        line += "\n";
                        break;  // a line feed alone
                    case 2:
                        line += "0\r\n";
                        break;  // 65 digits
                    case 3:
                        line.pop_back();
                        line += "\r\n";
                        break;  // 63
                    case 4:
                        line[recipe.next() % line.size()] = static_cast<char>(recipe.next());
                        line += "\r\n";
                        break;
                    case 5:
                        line += line + line + line + "\r\n";
                        break;  // cut after 255 characters
                    case 6:
                        line = "\r\n";
                        break;  // an empty line
                    default:
                        line += "\r\n\r\n";
                        break;
                }
                text += line;
                break;
            }
            case 5:  // a checksum line, its number right or wrong
                if (++checksumLines > 8) break;
                text += detail & 1 ? ";CHECKSUM" : detail & 2 ? ";checksum" : ";Checksum";
                text += (detail & 4 ? " " : "") +
                        std::to_string(detail & 8 ? checksumByTheRules(text) : recipe.next() * 8 + (detail >> 4));
                text += detail & 16 ? "\r\n" : " \r\n";
                break;
            default:  // raw bytes
                for (int n = detail % 17; n > 0 && recipe.more(); --n) text += static_cast<char>(recipe.next());
                break;
        }
    }
    return text;
}

// --- the conversion ------------------------------------------------------------

// A directory of our own for the drive, for the life of the process, and
// gone with it.
char directoryName[] = "/tmp/readingpaths.XXXXXX";

void removeDriveDirectory() {
    for (const char* file : {"/IN.HEX", "/OUT.BIN"}) unlink((std::string(directoryName) + file).c_str());
    rmdir(directoryName);
}

const std::string& driveDirectory() {
    static const std::string directory = [] {
        require(mkdtemp(directoryName) != nullptr);
        std::atexit(removeDriveDirectory);
        return std::string(directoryName);
    }();
    return directory;
}

void writeHostFile(const std::string& name, const std::string& content) {
    std::ofstream out(driveDirectory() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    require(out.good());
}

std::string readHostFile(const std::string& name) {
    std::ifstream in(driveDirectory() + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Run {
    int code;
    std::string output;
    std::vector<std::string> screensAtWaits;
    std::string finalScreen;
    uint64_t byteCount;
    uint16_t checksum;
    uint8_t workingBackground;
    std::vector<uint32_t> screenAndKeyCalls;  // the video (10h) and keyboard (16h) services
    bool operator==(const Run&) const = default;
};

Run* current = nullptr;

Run convert(const std::string& text, int keysForReports) {
    writeHostFile("IN.HEX", text);
    unlink((driveDirectory() + "/OUT.BIN").c_str());
    dos::host::Machine& m = dos::host::resetMachine();
    auto disk = std::make_shared<dos::host::HostVolume>(driveDirectory());
    m.drives[0].volume = disk;
    m.drives[1].volume = disk;
    Run run{};
    current = &run;
    dos::host::setBeforeKeyWait([] { current->screensAtWaits.push_back(dos::host::machine().video.screenText()); });
    m.keyboard.script("cin.hex\rout.bin\r" + std::string(static_cast<size_t>(keysForReports), '\r') + "x");
    run.code = dos::host::runProgram([] { runConverter(); });
    dos::host::setBeforeKeyWait(nullptr);
    current = nullptr;
    run.output = readHostFile("OUT.BIN");
    run.finalScreen = m.video.screenText();
    run.byteCount = state.byteCount;
    run.checksum = state.checksum;
    run.workingBackground = state.workingBackground;
    for (uint16_t service : {0x1001, 0x1002, 0x1003, 0x1006, 0x1009, 0x100F, 0x1013, 0x1600, 0x1601})
        run.screenAndKeyCalls.push_back(m.calls[service]);
    return run;
}

// Row 25 of each checksum report the run showed.
std::vector<std::string> checksumReports(const Run& run) {
    std::vector<std::string> reports;
    for (const std::string& screen : run.screensAtWaits) {
        size_t row = 0;
        for (int r = 0; r < 24; ++r) row = screen.find('\n', row) + 1;
        std::string last = screen.substr(row, screen.find('\n', row) - row);
        if (last.rfind(" Checksum found...and ", 0) == 0) reports.push_back(last);
    }
    return reports;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Recipe recipe{data, size};
    const std::string text = makeText(recipe);

    // What the rules make of the text: the bytes, and a report for each
    // checksum line against the bytes before it.
    std::string bytes;
    std::vector<std::string> reports;
    uint32_t sum = 0;
    for (const std::string& line : rules::readByTheRules(text).lines) {
        if (line.empty()) continue;
        if (line[0] == ';') {
            if (!isChecksumLine(line.data(), static_cast<int>(line.size()))) continue;
            Single number =
                readChecksumNumber(line.data() + checksumTextStart, static_cast<int>(line.size()) - checksumTextStart);
            bool verified = isChecksumValue(number, static_cast<uint16_t>(sum % checksumModulus));
            reports.push_back(std::string(" Checksum found...and ") + (verified ? "verified." : "invalid.") +
                              " <enter>");
            continue;
        }
        for (uint8_t b : rules::decodeByTheRules(line)) {
            bytes += static_cast<char>(b);
            sum += b;
        }
    }
    const size_t decoded = bytes.size();
    bytes.resize((decoded + 127) / 128 * 128, '\0');

    std::string byteByByte;
    for (char c : text) {
        byteByByte += c;
        byteByByte += '\0';
    }
    Run quick = convert(text, static_cast<int>(reports.size()) + 1);
    Run slow = convert(byteByByte, static_cast<int>(reports.size()) + 1);
    require(quick == slow);
    require(quick.code == 0);
    require(quick.output == bytes);
    require(quick.byteCount == decoded);
    require(quick.checksum == sum % checksumModulus);
    require(checksumReports(quick) == reports);
    return 0;
}

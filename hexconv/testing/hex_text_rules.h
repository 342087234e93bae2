// The hex text rules one character at a time, as the format states them,
// for the fuzz targets to hold the converter's reader to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hexconv::rules {

struct ReadText {
    std::vector<std::string> lines;
    bool endMark = false;  // the text ended at a byte 26
};

inline ReadText readByTheRules(const std::string& file) {
    std::string s;
    for (char c : file)
        if (c != 0) s += c;  // bytes 0 are dropped wherever they stand
    ReadText text;
    size_t i = 0;
    bool lineFeedLast = false;  // the last character was a line feed that ended a line
    for (;;) {
        if (i >= s.size()) break;
        if (s[i] == 26) {
            text.endMark = true;
            break;
        }
        std::string line;
        for (;;) {
            if (i >= s.size()) break;
            char c = s[i];
            if (c == 26) {
                text.endMark = true;
                break;
            }
            ++i;
            if (c == 13 && !lineFeedLast) {
                if (i < s.size() && s[i] == 10) ++i;
                break;
            }
            // Any other line feed ends the line; a carriage return right
            // after it, or after a run of them, is a character.
            if (c == 10) {
                lineFeedLast = true;
                break;
            }
            line += c;
            lineFeedLast = false;
            if (line.size() == 255) break;
        }
        text.lines.push_back(line);
        if (text.endMark) break;
    }
    return text;
}

inline std::vector<uint8_t> decodeByTheRules(const std::string& line) {
    auto digit = [](uint8_t c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    std::vector<uint8_t> bytes;
    size_t p = 0;
    while (p < line.size()) {
        auto first = static_cast<uint8_t>(line[p]);
        if (first < '0') {
            ++p;
            continue;
        }
        int high = digit(first);
        int low = p + 1 < line.size() ? digit(static_cast<uint8_t>(line[p + 1])) : -1;
        bytes.push_back(static_cast<uint8_t>(high < 0 ? 0 : low < 0 ? high : high * 16 + low));
        p += 2;
    }
    return bytes;
}

}  // namespace hexconv::rules

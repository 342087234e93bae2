// For tests of the built converter: the hex text it writes for given bytes,
// the screen a headless run leaves, and a host file's bytes and time, to
// tell whether a run left the file alone.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hexconv::testing {

// The text H writes for bytes that are whole 128-byte blocks, up to and
// including the end mark: data lines, the blank line, the checksum line.
inline std::string hexTextOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(bytes.size() / 32 * 66 + bytes.size() % 32 * 2, '\0');
    char* to = text.data();
    unsigned checksum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        *to++ = digits[b >> 4];
        *to++ = digits[b & 15];
        if (i % 32 == 31) *to++ = '\r', *to++ = '\n';
        checksum = (checksum + b) % 2048;
    }
    return text + "\r\n;checksum " + std::to_string(checksum) + " \r\n\x1a";
}

// The 25 rows of the screen a headless run writes when it ends.
inline std::vector<std::string> screenRows(const std::string& out) {
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    rows.resize(25);
    return rows;
}

// The failure report's row, or empty when the screen holds none.
inline std::string reportRowOf(const std::vector<std::string>& rows) {
    for (const std::string& row : rows)
        if (row.find(" in line ") != std::string::npos) return row;
    return "";
}

// In one read: the files of the signal tests are tens of MiB.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return "";
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// What a file holds and when it was last written (for a link or a
// directory, only the time); `exists` false when there is nothing at the
// path. A link is not followed.
struct FileStamp {
    bool exists = false;
    std::string bytes;
    long seconds = 0;
    long nanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

inline FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.bytes = S_ISREG(st.st_mode) ? readFile(path) : S_ISLNK(st.st_mode) ? "(a link)" : "(not a file)";
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace hexconv::testing
